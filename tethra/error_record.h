// SPDX-License-Identifier: MIT
#pragma once

// Records a failure in errCode and errText: the code's message, then the system's own text of
// its last error when there is one. Every failing call of the library calls it once, just
// before it returns -1.
void setError(int code);
