// SPDX-License-Identifier: MIT
// End-to-end scenarios that both builds must pass alike: the Linux kurto on aldlsim's
// pseudo-terminal, and kurto.exe under Wine on COM5, which Wine maps to the same kind of
// pseudo-terminal. Each scenario is one row of the table in scenarios.cpp; scenario_test.cpp
// runs the rows against the build it is made for.
#pragma once

#include "../support/log_text.h"     // decimalOf, loggedTail
#include "../support/output_lines.h" // linesOf, linesStarting, receivedIn, sample

#include <functional>
#include <string>
#include <vector>

namespace scenario {

// What a user of either build sees, with the differences that are the platform's own made equal:
// line ends are "\n", the Info line names the port "<port>" (a device path on Linux, COM5 under
// Wine), and the system's sentence after "Windows error: " reads "<system text>".
struct Outcome {
    std::string out; // console output from the first Info line on (the banner is not kept)
    std::string err; // standard error: the option scan's messages
    std::string log; // the .alg file the scenario names, as written (CR LF line ends)
    bool logExists = false;
    int exitCode = -1;           // the status kurto exited with; -1 when it did not exit itself
    bool interrupted = false;    // ended as Ctrl+C ends a program (SIGINT; STATUS_CONTROL_C_EXIT)
    std::string received;        // what aldlsim received, as space-separated hex pairs
    bool keyModeRestored = true; // the terminal of a terminal run is back in line mode with echo
    bool keysLeftOver = false;   // typed input was left on the terminal for the shell
    bool echoed = false;         // the terminal echoed what was typed
};

// Steers a run while it goes: called with the output so far until it returns true.
class Steering {
  public:
    virtual ~Steering() = default;
    virtual void interrupt() = 0;                   // Ctrl+C, as a kill -INT would send it
    virtual void type(const std::string& keys) = 0; // keys typed on the run's terminal
};
using During = std::function<bool(Steering&, const std::string& out)>;

struct Scenario {
    const char* name;
    std::vector<std::string> sim;  // aldlsim's options (the recorded frame is played by default)
    std::vector<std::string> args; // kurto's options after "-p <port>"
    std::function<void(const Outcome&)> check;
    const char* logName = nullptr; // the .alg file the run writes, read into Outcome::log
    bool terminal = false;         // run in a terminal of its own (keys, typed Ctrl+C)
    During during = nullptr;
    // The normalised output and log are the same on both builds byte for byte; false where the
    // count of samples depends on when a key or Ctrl+C came.
    bool sameOnBoth = true;
    std::string framesFile = {};    // written to frames.hex in the run's folder when not empty
    const char* wineSkip = nullptr; // why Wine, not kurto, cannot pass the row
    // The -p argument under Wine (COM5 is the simulator's); on Linux it is the device's path.
    const char* windowsPort = "5";
    // Under Wine: kurto.exe started with no standard handles, as a Windows parent can start it.
    bool withoutStandardHandles = false;
};

const std::vector<Scenario>& scenarios();

// Helpers for the checks.
extern const std::string FIXTURE_HEX; // the recorded reply aldlsim plays
extern const char* const PATIENT;     // read timeouts patient enough for a loaded machine
// The Info lines of a run; `log` is the log's name when -f gives one.
std::string infoLines(const std::string& request, int samples, int waitMs = 200,
                      const std::string& timeouts = "20,10,50", const std::string& log = "");

} // namespace scenario
