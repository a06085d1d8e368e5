#include "probes/process_tree.h"

#include <windows.h>

#include <vector>

namespace nt {

// The command and every process it starts (cmd.exe's programs, PowerShell's) are
// born inside one job object, so that stopping ends all of them, not only cmd.exe.
struct ProcessTree::Handles {
    HANDLE job = nullptr;
    std::vector<char> listBuffer;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    STARTUPINFOEXW startup{};
};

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
