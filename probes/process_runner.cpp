#include "probes/process_runner.h"

#include "probes/text_decode.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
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

// One child process with the tree of processes it starts.
class Child {
public:
    explicit Child(const Command &command) : m_command(command)
    {
        m_tree.prepare(m_process);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // Nothing is ever typed into a command; a program that reads its input must
        // see its end at once instead of waiting for ever.
        m_process.setStandardInputFile(QProcess::nullDevice());
        if (!command.pathFront.isEmpty())
            m_process.setProcessEnvironment(environmentWithPathFront(command.pathFront));
        setCommand(m_process, command);
    }

    void start() { m_process.start(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    // QProcess reads both pipes into its buffers while it waits, so large outputs on
    // both channels cannot block the child.
    void wait(int ms)
    {
        if (m_process.state() == QProcess::Starting)
            m_process.waitForStarted(ms);
        else if (running())
            m_process.waitForFinished(ms);
    }

    void kill()
    {
        m_tree.kill(m_process);
        m_process.waitForFinished(kReapMs);
    }

    // A child ended before its own end, with what it printed until then: that still
    // goes into its failure record.
    CommandResult cutShort(CommandResult::Status status, const QString &description)
    {
        CommandResult result;
        result.status = status;
        result.out = decodeCommandOutput(m_process.readAllStandardOutput());
        result.err = decodeCommandOutput(m_process.readAllStandardError());
        result.description = description;
        return result;
    }

    // Descriptions fill in the line in one pass: a line may hold "%1" itself.
    CommandResult finished()
    {
        const QString &line = m_command.line;
        CommandResult result;
        if (m_process.error() == QProcess::FailedToStart) {
            result.status = CommandResult::Status::FailedToStart;
            result.description =
                withFullStop(QStringLiteral("Command '%1' could not be started: %2")
                                 .arg(line, m_process.errorString()));
            return result;
        }
        result.out = decodeCommandOutput(m_process.readAllStandardOutput());
        result.err = decodeCommandOutput(m_process.readAllStandardError());
        result.exitCode = m_process.exitCode();
        if (m_process.exitStatus() == QProcess::CrashExit) {
            result.status = CommandResult::Status::NonZeroExit;
#ifdef Q_OS_WIN
            const QString code =
                QStringLiteral("%1")
                    .arg(static_cast<quint32>(result.exitCode), 8, 16, QLatin1Char('0'))
                    .toUpper();
            result.description =
                QStringLiteral("Command '%1' crashed with exit status 0x%2.").arg(line, code);
#else
            // The exit code of a killed child is the signal's number.
            result.description = QStringLiteral("Command '%1' was terminated by signal %2.")
                                     .arg(line, QString::number(result.exitCode));
            result.exitCode = -result.exitCode;
#endif
        } else if (result.exitCode != 0) {
            result.status = CommandResult::Status::NonZeroExit;
            result.description = QStringLiteral("Command '%1' returned non-zero exit status %2.")
                                     .arg(line, exitStatusText(result.exitCode));
        } else {
            result.status = CommandResult::Status::Success;
        }
        return result;
    }

private:
    Command m_command;
    QProcess m_process;
    ProcessTree m_tree;
};

QDeadlineTimer deadlineOf(const Command &command)
{
    return command.timeLimit.count() > 0 ? QDeadlineTimer(command.timeLimit)
                                         : QDeadlineTimer(QDeadlineTimer::Forever);
}

CommandResult timedOut(Child &child, const Command &command)
{
    return child.cutShort(CommandResult::Status::TimedOut,
                          QStringLiteral("Command '%1' did not finish within %2 s.")
                              .arg(command.line, secondsText(command.timeLimit)));
}

} // namespace

CommandResult ProcessRunner::run(const Command &command)
{
    if (m_stopped)
        throw RunStopped{};

    Child child(command);
    const QDeadlineTimer deadline = deadlineOf(command);
    child.start();
    while (child.running()) {
        if (m_stopped || deadline.hasExpired()) {
            child.kill();
            if (m_stopped)
                throw RunStopped{};
            return timedOut(child, command);
        }
        child.wait(kSliceMs);
    }
    if (m_stopped)
        throw RunStopped{};
    return child.finished();
}

BesideResults ProcessRunner::runBeside(const Command &command, const Command &beside,
                                       std::chrono::milliseconds besideStart)
{
    if (m_stopped)
        throw RunStopped{};

    Child main(command);
    Child second(beside);
    const QDeadlineTimer deadline = deadlineOf(command);
    const QDeadlineTimer secondDue(besideStart);
    bool secondStarted = false;
    bool mainTimedOut = false;
    main.start();
    while (main.running()) {
        if (m_stopped || deadline.hasExpired()) {
            main.kill();
            if (m_stopped) {
                if (secondStarted)
                    second.kill();
                throw RunStopped{};
            }
            mainTimedOut = true; // the second is ended below, as with any end of the first
            break;
        }
        if (!secondStarted && secondDue.hasExpired()) {
            second.start();
            secondStarted = true;
        }
        if (secondStarted && second.running()) {
            // Each child's pipes are read while the runner waits on it: both in turn.
            main.wait(kSliceMs / 2);
            second.wait(kSliceMs / 2);
        } else {
            const qint64 untilSecond = secondStarted ? kSliceMs : secondDue.remainingTime();
            main.wait(int(std::clamp<qint64>(untilSecond, 1, kSliceMs)));
        }
    }
    if (m_stopped) {
        if (secondStarted)
            second.kill();
        throw RunStopped{};
    }

    BesideResults results;
    results.command = mainTimedOut ? timedOut(main, command) : main.finished();
    if (!secondStarted) {
        results.beside.status = CommandResult::Status::NotStarted;
        results.beside.description =
            QStringLiteral("Command '%1' was not started: '%2' had ended before its start.")
                .arg(beside.line, command.line);
    } else if (second.running()) {
        second.kill();
        results.beside = second.cutShort(
            CommandResult::Status::EndedWithCommand,
            QStringLiteral("Command '%1' was still running when '%2' ended, and was ended with it.")
                .arg(beside.line, command.line));
    } else {
        results.beside = second.finished();
    }
    return results;
}

void ProcessRunner::stop()
{
    m_stopped = true;
}

} // namespace nt
