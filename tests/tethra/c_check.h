// SPDX-License-Identifier: MIT
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* In header_from_c.c: adds the checksum through the C view of the header, checks the frame and
 * returns its new length, or -1 when the C view disagrees. */
int tethraFromC(unsigned char* frame, int count);

#ifdef __cplusplus
}
#endif
