// SPDX-License-Identifier: MIT
// The program's start: the banner, the usage page and the option scan that fills `settings`.
#pragma once

// Prints the banner lines to standard output.
void showBanner();

// Prints the usage page to standard output.
void showUsage();

// Prints the version line, "kurto 1.6.0", to standard output.
void showVersion();

enum class ScanOutcome {
    run,     // the options are in `settings`; go on with the samples
    usage,   // -h, or an unread "--help", was met: show the usage page and end; later options
             // were not looked at
    version, // an unread "--version" was met: show the version line and end, as for usage
    refused, // an option was refused, or an argument was left unread (the message is on
             // standard error); end before any port opens
};

// Scans the command line into `settings` with the argsift scanner. One scan per process: the
// scanner's state is never reset.
ScanOutcome scanOptions(int argc, char* argv[]);

// The standard string-to-integer reading: leading white space, an optional sign directly followed
// by digits, digits up to the first non-digit; no digits give 0. Beyond the 32-bit range the value
// wraps modulo 2^32 (4294967297 gives 1), without overflowing.
int decimalValue(const char* text);
