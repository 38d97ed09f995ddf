// SPDX-License-Identifier: MIT
// runProgram on Windows: CreateProcess with the output redirected into temporary files, read
// back with the text mode's CR LF line ends as "\n".
#pragma once

#include <windows.h>

namespace run_program_detail {

// One argument as the C runtime's command line parser reads it back: quoted, with the
// backslashes before a quote doubled.
inline std::string quoted(const std::string& argument) {
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, '\\');
    text += '"';
    return text;
}

// A program's text-mode output ends its lines in CR LF; the tests' texts end them in "\n".
inline std::string withLineFeeds(const std::string& text) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
    return lines;
}

inline HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline std::string temporaryFile() {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "krt", 0, path) == 0)
        return "";
    return path;
}

} // namespace run_program_detail

inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args) {
    using namespace run_program_detail;
    ProgramRun run;
    const std::string outPath = temporaryFile();
    const std::string errPath = temporaryFile();
    if (outPath.empty() || errPath.empty()) return run;
    const HANDLE in = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);

    std::string commandLine = quoted(program);
    for (const std::string& arg : args) {
        commandLine += ' ';
        commandLine += quoted(arg);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process) != 0) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        // As a POSIX exit status: the low byte, so main's -1 reads 255 on both.
        if (GetExitCodeProcess(process.hProcess, &code) != 0)
            run.exitCode = static_cast<int>(code & 0xFF);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    run.out = withLineFeeds(readFile(outPath));
    run.err = withLineFeeds(readFile(errPath));
    DeleteFileA(outPath.c_str());
    DeleteFileA(errPath.c_str());
    return run;
}
