// SPDX-License-Identifier: MIT
// aldlsim: an ALDL interface and engine control unit on a pseudo-terminal, for trying and
// testing kurto without a car.
#include "command.h"
#include "defined_reply.h"
#include "frame_file.h"
#include "line.h"
#include "options.h"
#include "serve.h"
#include "standard_streams.h"
#include "transcript.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kUsageStatus = 2;

int fail(const char* message) {
    std::fprintf(stderr, "aldlsim: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    openMissingStandardStreams();
    SimOptions options;
    char error[512];
    if (parseOptions(argc, argv, options, error, sizeof error) != 0) {
        std::fprintf(stderr, "aldlsim: %s\nTry 'aldlsim -h' for the options.\n", error);
        return kUsageStatus;
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("aldlsim %s\n", ALDLSIM_VERSION);
        return 0;
    }
    std::vector<Frame> frames;
    if (options.framesFile != nullptr &&
        loadFrameFile(options.framesFile, frames, error, sizeof error) != 0)
        return fail(error);
    DefinedStreams* defined = nullptr;
    if (!options.definitions.empty() &&
        (defined = loadDefinedStreams(options.definitions, error, sizeof error)) == nullptr)
        return fail(error);
    if (options.transcript != nullptr && transcriptOpen(options.transcript) != 0) {
        std::snprintf(error, sizeof error, "cannot create transcript '%s': %s", options.transcript,
                      std::strerror(errno));
        return fail(error);
    }

    Line line;
    if (lineOpen(line, error, sizeof error) != 0) return fail(error);
    Line widebandLine;
    if (options.wideband != nullptr && lineOpen(widebandLine, error, sizeof error) != 0) {
        lineClose(line);
        return fail(error);
    }
    const char* widebandPath = options.wideband != nullptr ? widebandLine.path : nullptr;
    serveTakeSignals();
    long child = 0;
    if (options.command != nullptr) {
        child = commandStart(options.command, options.commandCount, line.path, widebandPath, error,
                             sizeof error);
        if (child < 0) {
            lineClose(line);
            lineClose(widebandLine);
            return fail(error);
        }
    } else {
        std::printf("%s\n", line.path);
        if (widebandPath != nullptr) std::printf("%s\n", widebandPath);
        std::fflush(stdout);
    }
    int status = serve(options, frames, defined, line, widebandLine, child);
    transcriptClose();
    freeDefinedStreams(defined);
    return status;
}
