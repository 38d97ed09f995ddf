// SPDX-License-Identifier: MIT
#include "tethra.h"

namespace {

unsigned char byteSum(const unsigned char* bytes, int count) {
    unsigned char sum = 0;
    for (int i = 0; i < count; ++i)
        sum = static_cast<unsigned char>(sum + bytes[i]);
    return sum;
}

} // namespace

int thChkSum(const unsigned char* bytes, int count) {
    return byteSum(bytes, count) == 0 ? 1 : 0;
}

int thAddChkSum(unsigned char* bytes, int count) {
    bytes[count] = static_cast<unsigned char>(-byteSum(bytes, count));
    return count + 1;
}
