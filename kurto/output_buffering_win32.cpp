// The Windows C runtime takes _IOLBF for full buffering, so unbuffered it is.
#include "output_buffering.h"

#include <cstdio>

void showEachLineAtOnce() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}
