// SPDX-License-Identifier: MIT
// without_standard_handles [--stale <value>] <program> [args...]: runs the program with no
// standard handles, as a Windows parent can start one (a service, a scheduled task, a program
// whose parent closed them); with --stale, standard output is a handle value the program does
// not hold, as a parent passing a handle it never made inheritable leaves it. Exits with the
// program's status.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The command line Windows' argument parsing splits back into `argv`.
void appendQuoted(std::string& line, const char* argument) {
    if (!line.empty()) line += ' ';
    if (*argument != '\0' && std::strpbrk(argument, " \t\"") == nullptr) {
        line += argument;
        return;
    }
    line += '"';
    int backslashes = 0;
    for (const char* c = argument; *c != '\0'; ++c) {
        if (*c == '\\') {
            ++backslashes;
            continue;
        }
        line.append(static_cast<std::size_t>(*c == '"' ? 2 * backslashes + 1 : backslashes), '\\');
        backslashes = 0;
        line += *c;
    }
    line.append(static_cast<std::size_t>(2 * backslashes), '\\');
    line += '"';
}

} // namespace

int main(int argc, char* argv[]) {
    int first = 1;
    HANDLE output = nullptr;
    if (argc > 2 && std::strcmp(argv[1], "--stale") == 0) {
        output = reinterpret_cast<HANDLE>(std::strtoull(argv[2], nullptr, 0));
        first = 3;
    }
    if (first >= argc) return 2;
    std::string line;
    for (int i = first; i < argc; ++i)
        appendQuoted(line, argv[i]);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = nullptr;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) == 0) {
        std::fprintf(stderr, "can't start %s: error %lu\n", argv[first], GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
