// SPDX-License-Identifier: MIT
// Standard input, output and error that the caller left closed. A program started so (`kurto
// >&-` in a script, a service manager that closes them) would get the port or the log as the
// first free descriptor, and every line meant for the screen would go onto the line or into the
// log, where it does harm.
#pragma once

// Opens the null device in place of each standard stream that is closed. Called first thing,
// before anything else can open a file.
void openMissingStandardStreams();
