// SPDX-License-Identifier: MIT
// Whether a -p argument names a serial device by its path instead of giving a port number: the
// rule follows the platform's own path syntax.
#pragma once

bool namesDevicePath(const char* argument);
