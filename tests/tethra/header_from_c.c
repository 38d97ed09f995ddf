// SPDX-License-Identifier: MIT
/* Compiled as C: the public header must be plain C, and its names must link from C. */
#include "tethra.h"

#include "c_check.h"

int tethraFromC(unsigned char* frame, int count) {
    const int withSum = thAddChkSum(frame, count);
    const char* text = thErrText();
    if (text != errText || thErrCode() != errCode ||
        TH_ERR_SET_TIMEOUTS - TH_ERR_NOT_INITIALISED != 9)
        return -1;
    return thChkSum(frame, withSum) ? withSum : -1;
}
