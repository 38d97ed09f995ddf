// SPDX-License-Identifier: MIT
// Windows says in its own error text what stopped the port (missing, in use, access denied);
// there is nothing to add.
#include "port_help.h"

void showPortHelp(int, const char*) {}
