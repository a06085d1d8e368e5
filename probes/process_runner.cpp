#include "probes/process_runner.h"

#include "probes/text_decode.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace nt {

namespace {

// How long one wait lasts before the stop flag and the time limit are looked at again.
constexpr int kSliceMs = 50;
// How long a killed child may take to be reaped.
constexpr int kReapMs = 2000;

#ifdef Q_OS_WIN
// The command and every process it starts (cmd.exe's programs, PowerShell's) are
// born inside one job object, so that stopping ends all of them, not only cmd.exe.
class ProcessTree {
public:
    ProcessTree()
    {
        m_job = CreateJobObjectW(nullptr, nullptr);
        if (!m_job)
            return;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_listBuffer.resize(size);
        auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_listBuffer.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
            return;
        if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &m_job,
                                      sizeof(m_job), nullptr, nullptr))
            m_list = list;
        else
            DeleteProcThreadAttributeList(list);
    }
    ~ProcessTree()
    {
        if (m_list)
            DeleteProcThreadAttributeList(m_list);
        if (m_job)
            CloseHandle(m_job);
    }
    ProcessTree(const ProcessTree &) = delete;
    ProcessTree &operator=(const ProcessTree &) = delete;

    void prepare(QProcess &process)
    {
        process.setCreateProcessArgumentsModifier([this](QProcess::CreateProcessArguments *args) {
            args->flags |= CREATE_NO_WINDOW;
            if (!m_list)
                return; // no job: stopping then ends the direct child only
            m_startup = {};
            m_startup.StartupInfo = *args->startupInfo;
            m_startup.StartupInfo.cb = sizeof(m_startup);
            m_startup.lpAttributeList = m_list;
            args->startupInfo = &m_startup.StartupInfo;
            args->flags |= EXTENDED_STARTUPINFO_PRESENT;
        });
    }

    void kill(QProcess &process)
    {
        if (m_job)
            TerminateJobObject(m_job, 1);
        process.kill();
    }

private:
    HANDLE m_job = nullptr;
    std::vector<char> m_listBuffer;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
    STARTUPINFOEXW m_startup{};
};
#else
// The child leads a process group of its own, so that stopping also ends the
// programs a shell started.
class ProcessTree {
public:
    void prepare(QProcess &process)
    {
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
    }

    void kill(QProcess &process)
    {
        const qint64 pid = process.processId();
        if (pid > 0)
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
        process.kill();
    }
};
#endif

void setCommand(QProcess &process, const Command &command)
{
#ifdef Q_OS_WIN
    if (command.program.isEmpty()) {
        QString interpreter = qEnvironmentVariable("ComSpec");
        if (interpreter.isEmpty())
            interpreter = QStringLiteral("C:\\Windows\\System32\\cmd.exe");
        process.setProgram(interpreter);
        // "/s": cmd.exe takes off the outer quotes only and runs the line as written.
        process.setNativeArguments(QStringLiteral("/d /s /c \"") + command.line + QLatin1Char('"'));
    } else {
        process.setProgram(command.program);
        process.setNativeArguments(command.nativeArguments);
    }
#else
    if (command.program.isEmpty()) {
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments({QStringLiteral("-c"), command.line});
    } else {
        process.setProgram(command.program);
        process.setArguments(command.arguments);
    }
#endif
}

QProcessEnvironment environmentWithPathFront(const QStringList &pathFront)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList parts;
    for (const QString &folder : pathFront) {
        if (!folder.isEmpty()) // an empty entry would mean the current folder
            parts << QDir::toNativeSeparators(folder);
    }
    // Names are case-insensitive on Windows, where the variable is usually "Path".
    const QString old = env.value(QStringLiteral("PATH"));
    if (!old.isEmpty())
        parts << old;
    env.insert(QStringLiteral("PATH"), parts.join(QDir::listSeparator()));
    return env;
}

QString withFullStop(const QString &text)
{
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

// "60", "0.5": whole seconds without a fraction.
QString secondsText(std::chrono::milliseconds limit)
{
    return QString::number(double(limit.count()) / 1000.0);
}

QString exitStatusText(int exitCode)
{
#ifdef Q_OS_WIN
    // Windows exit codes are unsigned.
    return QString::number(static_cast<quint32>(exitCode));
#else
    return QString::number(exitCode);
#endif
}

} // namespace

// Descriptions fill in the line in one pass: a line may hold "%1" itself.
CommandResult ProcessRunner::run(const Command &command)
{
    if (m_stopped)
        throw RunStopped{};

    QProcess process;
    ProcessTree tree;
    tree.prepare(process);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Nothing is ever typed into a command; a program that reads its input must
    // see its end at once instead of waiting for ever.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!command.pathFront.isEmpty())
        process.setProcessEnvironment(environmentWithPathFront(command.pathFront));
    setCommand(process, command);

    const QDeadlineTimer deadline = command.timeLimit.count() > 0
                                        ? QDeadlineTimer(command.timeLimit)
                                        : QDeadlineTimer(QDeadlineTimer::Forever);
    bool timedOut = false;
    process.start();
    // QProcess keeps reading both pipes into its buffers while it waits, so large
    // outputs on both channels cannot block the child.
    while (process.state() != QProcess::NotRunning) {
        if (m_stopped || deadline.hasExpired()) {
            tree.kill(process);
            process.waitForFinished(kReapMs);
            if (m_stopped)
                throw RunStopped{};
            timedOut = true;
            break;
        }
        if (process.state() == QProcess::Starting)
            process.waitForStarted(kSliceMs);
        else
            process.waitForFinished(kSliceMs);
    }
    if (m_stopped)
        throw RunStopped{};

    CommandResult result;
    if (timedOut) {
        // What the command printed until then still goes into its failure record.
        result.status = CommandResult::Status::TimedOut;
        result.out = decodeCommandOutput(process.readAllStandardOutput());
        result.err = decodeCommandOutput(process.readAllStandardError());
        result.description = QStringLiteral("Command '%1' did not finish within %2 s.")
                                 .arg(command.line, secondsText(command.timeLimit));
        return result;
    }
    if (process.error() == QProcess::FailedToStart) {
        result.status = CommandResult::Status::FailedToStart;
        result.description = withFullStop(QStringLiteral("Command '%1' could not be started: %2")
                                              .arg(command.line, process.errorString()));
        return result;
    }

    result.out = decodeCommandOutput(process.readAllStandardOutput());
    result.err = decodeCommandOutput(process.readAllStandardError());
    result.exitCode = process.exitCode();
    if (process.exitStatus() == QProcess::CrashExit) {
        result.status = CommandResult::Status::NonZeroExit;
#ifdef Q_OS_WIN
        const QString code =
            QStringLiteral("%1")
                .arg(static_cast<quint32>(result.exitCode), 8, 16, QLatin1Char('0'))
                .toUpper();
        result.description =
            QStringLiteral("Command '%1' crashed with exit status 0x%2.").arg(command.line, code);
#else
        // The exit code of a killed child is the signal's number.
        result.description = QStringLiteral("Command '%1' was terminated by signal %2.")
                                 .arg(command.line, QString::number(result.exitCode));
        result.exitCode = -result.exitCode;
#endif
    } else if (result.exitCode != 0) {
        result.status = CommandResult::Status::NonZeroExit;
        result.description = QStringLiteral("Command '%1' returned non-zero exit status %2.")
                                 .arg(command.line, exitStatusText(result.exitCode));
    } else {
        result.status = CommandResult::Status::Success;
    }
    return result;
}

void ProcessRunner::stop()
{
    m_stopped = true;
}

} // namespace nt
