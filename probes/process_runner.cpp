#include "probes/process_runner.h"

#include "probes/process_tree.h"
#include "run/record_texts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

namespace nt {

namespace {

// How long one wait lasts before the stop flag and the time limit are looked at again.
constexpr int kSliceMs = 50;
// How long a killed child may take to be reaped.
constexpr int kReapMs = 2000;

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

// One child process with the tree of processes it starts.
class Child {
public:
    explicit Child(const Command &command) : m_command(command)
    {
        m_tree.prepare(m_process, command);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // Nothing is ever typed into a command; a program that reads its input must
        // see its end at once instead of waiting for ever.
        m_process.setStandardInputFile(QProcess::nullDevice());
        if (!command.pathFront.isEmpty())
            m_process.setProcessEnvironment(environmentWithPathFront(command.pathFront));
    }

    void start()
    {
        m_process.start();
        m_tree.started(m_process);
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    // QProcess reads both pipes into its buffers while it waits, so large outputs on
    // both channels cannot block the child.
    void wait(int ms)
    {
        if (m_process.state() == QProcess::Starting) {
            m_process.waitForStarted(ms);
            m_tree.started(m_process);
        } else if (running())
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
        result.out = m_tree.decode(m_process.readAllStandardOutput(), m_command.output);
        result.err = m_tree.decode(m_process.readAllStandardError(), m_command.output);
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
        result.out = m_tree.decode(m_process.readAllStandardOutput(), m_command.output);
        result.err = m_tree.decode(m_process.readAllStandardError(), m_command.output);
        result.exitCode = m_process.exitCode();
        if (m_process.exitStatus() == QProcess::CrashExit) {
            result.status = CommandResult::Status::NonZeroExit;
            describeCrash(result, line);
        } else if (result.exitCode != 0) {
            result.status = CommandResult::Status::NonZeroExit;
            result.description =
                record_texts::commandReturned(line, exitStatusText(result.exitCode));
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
