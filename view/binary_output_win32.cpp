// SPDX-License-Identifier: MIT
#include "output.h"

#include <fcntl.h>
#include <io.h>

// The console's streams start in text mode, which would write "\r\n" as "\r\r\n".
void useBinaryOutput(std::FILE* file) {
    _setmode(_fileno(file), _O_BINARY);
}
