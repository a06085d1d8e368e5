// A small Windows program that the command runner tests start through cmd.exe or
// directly: it prints its arguments, raw bytes or floods of text, reads its input,
// starts a child of its own, or waits to be killed. Started with Fping's argument
// list (ADDRESS -t SPACING -n COUNT -w WAIT -s SIZE) it answers like a Fping series;
// with "work MS" like an iperf3 run that lasts MS.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

void writeAll(HANDLE h, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 16));
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr))
            std::exit(90);
        done += written;
    }
}

void out(const std::string &bytes)
{
    writeAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

void err(const std::string &bytes)
{
    writeAll(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

std::string repeated(const char *line, size_t total)
{
    std::string text;
    text.reserve(total);
    while (text.size() + std::strlen(line) <= total)
        text += line;
    return text;
}

// Writes the pid into FILE through a temporary name, so a reader never sees half.
void writePid(const char *file)
{
    const std::string tmp = std::string(file) + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "w");
    if (!f)
        std::exit(91);
    std::fprintf(f, "%lu\n", GetCurrentProcessId());
    std::fclose(f);
    MoveFileExA(tmp.c_str(), file, MOVEFILE_REPLACE_EXISTING);
}

int spawnSleeper(const char *pidFile)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string line = std::string("\"") + self + "\" sleep \"" + pidFile + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return 92;
    WaitForSingleObject(pi.hProcess, INFINITE);
    return 0;
}

// Notes its pid as a file named by it in the folder NT_CHILD_PIDS names, if set: the
// tests then see that every such process has ended.
void notePid()
{
    char folder[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("NT_CHILD_PIDS", folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return;
    const std::string file = std::string(folder) + "\\" + std::to_string(GetCurrentProcessId());
    if (FILE *f = std::fopen(file.c_str(), "w"))
        std::fclose(f);
}

// A series of COUNT echoes SPACING ms apart, every one answered after 10 + COUNT ms,
// printed as the Windows Fping program prints them.
int fping(const std::string &address, int spacing, int count)
{
    notePid();
    out("Pinging " + address + " with 1000 bytes of data every " + std::to_string(spacing) +
        " ms:\r\n\r\n");
    for (int i = 1; i <= count; ++i) {
        out("Reply[" + std::to_string(i) + "] from " + address +
            ": bytes=1000 time=" + std::to_string(10 + count) + ".0 ms TTL=57\r\n");
        if (i < count)
            Sleep(static_cast<DWORD>(spacing));
    }
    out("\r\nPing statistics for " + address +
        ":\r\n        Packets: Sent = " + std::to_string(count) +
        ", Received = " + std::to_string(count) + ", Lost = 0 (0% loss)\r\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    if (argc == 10 && std::strcmp(argv[2], "-t") == 0 && std::strcmp(argv[4], "-n") == 0)
        return fping(mode, std::atoi(argv[3]), std::atoi(argv[5]));
    if (mode == "work" && argc == 3) { // an iperf3 run of MS milliseconds
        notePid();
        out("iperf 3.1.3\r\nConnecting to host 127.0.0.1, port 5201\r\n");
        Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
        out("[SUM]   0.00-15.00  sec   112 MBytes  62.6 Mbits/sec  receiver\r\n\r\niperf "
            "Done.\r\n");
        return 0;
    }
    if (mode == "args") { // each argument on a line of its own
        for (int i = 2; i < argc; ++i)
            out(std::string(argv[i]) + "\n");
        return 0;
    }
    if (mode == "bytes" && argc == 3) { // the hexadecimal bytes, raw
        std::string bytes;
        for (const char *p = argv[2]; p[0] && p[1]; p += 2)
            bytes += static_cast<char>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16));
        out(bytes);
        return 0;
    }
    if (mode == "console" && argc == 3) { // UTF-8 hex text, written as a console program
        // writes to a pipe: in its console's output code page
        std::string utf8;
        for (const char *p = argv[2]; p[0] && p[1]; p += 2)
            utf8 += static_cast<char>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16));
        std::wstring wide(utf8.size(), L'\0');
        wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(),
                                        int(wide.size())));
        const UINT cp = GetConsoleOutputCP();
        std::string bytes(wide.size() * 4, '\0');
        bytes.resize(WideCharToMultiByte(cp ? cp : GetOEMCP(), 0, wide.data(), int(wide.size()),
                                         bytes.data(), int(bytes.size()), nullptr, nullptr));
        out(bytes + "\r\n");
        return 0;
    }
    if (mode == "crlf") {
        out("a\r\nb\rc");
        err("x\r\r\ny\r");
        return 0;
    }
    if (mode == "flood" && argc == 4) { // both streams at once
        std::thread second(
            [&] { err(repeated("bbbbbbbbb\n", std::strtoul(argv[3], nullptr, 10))); });
        out(repeated("aaaaaaaaa\n", std::strtoul(argv[2], nullptr, 10)));
        second.join();
        return 0;
    }
    if (mode == "cat") { // the input to the output, until its end
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
               got > 0)
            out(std::string(buffer, got));
        return 0;
    }
    if (mode == "sleep" && argc == 3) { // waits to be killed
        writePid(argv[2]);
        Sleep(30000);
        return 0;
    }
    if (mode == "spawn" && argc == 3) // a sleeper one level further down
        return spawnSleeper(argv[2]);
    if (mode == "exit" && argc == 3)
        return static_cast<int>(std::strtol(argv[2], nullptr, 10));
    return 2;
}
