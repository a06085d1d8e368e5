#include "probes/process_tree.h"

#include "probes/text_decode.h"

#include <windows.h>

#include <mutex>
#include <vector>

namespace nt {

// The command and every process it starts (cmd.exe's programs, PowerShell's) are
// born inside one job object, so that stopping ends all of them, not only cmd.exe.
struct ProcessTree::Handles {
    HANDLE job = nullptr;
    std::vector<char> listBuffer;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    STARTUPINFOEXW startup{};
    UINT outputCodePage = 0; // the child's console's, once asked; 0: not known
};

namespace {

// Attaching to a console is the process's one console at a time: one question at once.
std::mutex consoleQuestion;

// The output code page of the console that the child (started with CREATE_NO_WINDOW,
// so with a hidden console of its own) writes in, or 0 where it cannot be asked: the
// child has ended already, or this process has a console of its own.
UINT consoleOutputCodePage(DWORD pid)
{
    const std::lock_guard<std::mutex> lock(consoleQuestion);
    // AttachConsole gives the standard handles of a process without any the console's;
    // they are put back as they were.
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
                 err = GetStdHandle(STD_ERROR_HANDLE);
    if (!AttachConsole(pid))
        return 0;
    const UINT cp = GetConsoleOutputCP();
    FreeConsole();
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
    return cp;
}

QString decodeIn(UINT codePage, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    if (codePage == CP_UTF8)
        return QString::fromUtf8(bytes);
    const int size = int(bytes.size());
    const int units = MultiByteToWideChar(codePage, 0, bytes.constData(), size, nullptr, 0);
    if (units <= 0) // a code page this system lacks: the ANSI one, as before
        return QString::fromLocal8Bit(bytes);
    QString text(units, Qt::Uninitialized);
    MultiByteToWideChar(codePage, 0, bytes.constData(), size,
                        reinterpret_cast<wchar_t *>(text.data()), units);
    return text;
}

} // namespace

ProcessTree::ProcessTree() : m_handles(std::make_unique<Handles>())
{
    Handles &h = *m_handles;
    h.job = CreateJobObjectW(nullptr, nullptr);
    if (!h.job)
        return;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    h.listBuffer.resize(size);
    auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(h.listBuffer.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
        return;
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &h.job, sizeof(h.job),
                                  nullptr, nullptr))
        h.list = list;
    else
        DeleteProcThreadAttributeList(list);
}

ProcessTree::~ProcessTree()
{
    if (m_handles->list)
        DeleteProcThreadAttributeList(m_handles->list);
    if (m_handles->job)
        CloseHandle(m_handles->job);
}

void ProcessTree::prepare(QProcess &process, const Command &command)
{
    Handles *h = m_handles.get();
    process.setCreateProcessArgumentsModifier([h](QProcess::CreateProcessArguments *args) {
        args->flags |= CREATE_NO_WINDOW;
        if (!h->list)
            return; // no job: stopping then ends the direct child only
        h->startup = {};
        h->startup.StartupInfo = *args->startupInfo;
        h->startup.StartupInfo.cb = sizeof(h->startup);
        h->startup.lpAttributeList = h->list;
        args->startupInfo = &h->startup.StartupInfo;
        args->flags |= EXTENDED_STARTUPINFO_PRESENT;
    });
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
}

void ProcessTree::started(QProcess &process)
{
    if (process.state() == QProcess::Running && m_handles->outputCodePage == 0)
        m_handles->outputCodePage = consoleOutputCodePage(DWORD(process.processId()));
}

// A console program writes in its console's output code page: as asked, else the OEM
// code page a new console starts with (65001 where Windows' "Use Unicode UTF-8" is on).
// A Cygwin program writes UTF-8.
QString ProcessTree::decode(const QByteArray &bytes, Command::Output output) const
{
    UINT codePage = CP_UTF8;
    if (output == Command::Output::Console)
        codePage = m_handles->outputCodePage ? m_handles->outputCodePage : GetOEMCP();
    return normalizeLineEnds(decodeIn(codePage, bytes));
}

void ProcessTree::kill(QProcess &process)
{
    if (m_handles->job)
        TerminateJobObject(m_handles->job, 1);
    process.kill();
}

QString exitStatusText(int exitCode)
{
    // Windows exit codes are unsigned.
    return QString::number(static_cast<quint32>(exitCode));
}

void describeCrash(CommandResult &result, const QString &line)
{
    const QString code = QStringLiteral("%1")
                             .arg(static_cast<quint32>(result.exitCode), 8, 16, QLatin1Char('0'))
                             .toUpper();
    result.description =
        QStringLiteral("Command '%1' crashed with exit status 0x%2.").arg(line, code);
}

} // namespace nt
