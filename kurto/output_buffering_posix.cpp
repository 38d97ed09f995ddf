#include "output_buffering.h"

#include <cstdio>

void showEachLineAtOnce() {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}
