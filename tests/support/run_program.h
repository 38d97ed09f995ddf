// SPDX-License-Identifier: MIT
// Runs a built program in its own process and collects what a user would see.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ProgramRun {
    std::string out;
    std::string err;
    int exitCode = -1; // the status the program returned, 0..255; -1 when it did not exit
};

// The argv of an exec or spawn call: pointers into `args`, which must outlive it, then null.
inline std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// The whole of a file, byte for byte; "" when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// runProgram(program, args): runs `program` with `args` and waits for it. Standard output and
// error go to files rather than pipes, so a chatty program can never stall on a full pipe while
// the test waits for it; standard input is the null device. One backend per platform, found in
// tests/support/<platform>/.
#include "run_program_backend.h"
