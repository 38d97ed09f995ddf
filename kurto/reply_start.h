// SPDX-License-Identifier: MIT
// Where a reply of the unit's begins in what came off the line, as the echo is found: by the
// unit's id (the request's first byte) and a length byte of at least LENGTH_BASE.
#pragma once

// Where a frame of the unit's may begin in bytes[0, count): its id followed by a length byte of
// at least LENGTH_BASE. A last byte that is the id may begin one whose length byte is still to
// come. `count` when none can.
int frameStart(const unsigned char* bytes, int count, unsigned char id);

// How many bytes the frame at `frame` says it has, header and checksum included, or 0 while its
// length byte has not come (`have` below 2).
int announcedLength(const unsigned char* frame, int have);

// Whether bytes[0, have) begin with a whole frame of the unit's whose checksum is right.
bool soundFrameAt(const unsigned char* bytes, int have, unsigned char id);

// The start at `start` (below `end`) may be a mistake: the tail of a cut reply that ends in the
// unit's id (its checksum, say) begins a frame of its own to the eye. When no whole, sound frame
// begins there, a later start in bytes[0, end) where one does wins; otherwise `start` stands.
int soundStart(const unsigned char* bytes, int end, int start, unsigned char id);

// Where the first frame that seems to begin after `start` in bytes[0, end) would end, when that
// is past `end`: a reply that begins inside what came and is still arriving. `end` when none.
int laterFrameEnd(const unsigned char* bytes, int end, int start, unsigned char id);
