// SPDX-License-Identifier: MIT
// The request frame built from the operator's text, and the hex and decimal texts of any frame.
#pragma once

#include "framer.h"
#include "settings.h"

// The longest frame the sampling loop reads (its reply buffer); both renderings are sized for it.
inline constexpr int REPLY_MAX = FRAMER_BYTES_MAX;

// Longest error line parseRequest leaves for a refused request, terminator included.
inline constexpr int REQUEST_ERROR_SIZE = REQUEST_TEXT_MAX + 96;

// Cuts `text` into space-separated tokens (it writes terminators into it, so parse it once) and
// turns each into one byte, read as a hexadecimal number: optional white space, an optional 0x,
// digits in either case worth at most ff. Returns the request byte buffer (FRAME_MAX
// bytes, room for the checksum after the last byte) and stores the byte count in `count`.
// A token of one character (is "1" the byte 01 or the character's code 0x31?), a signed token
// ("-f4"), one without a hexadecimal digit, with anything after its digits or with digits worth
// more than ff, a text without any token, or more than FRAME_MAX - 1 tokens, refuses the whole
// request: the result is nullptr, `count` is 0, and requestError() says why. Nothing of a
// request the operator did not write exactly is ever handed back.
unsigned char* parseRequest(char* text, int& count);

// Several requests in one text, separated by ';' ("f4 57 01 00; f4 57 01 02"), each sent in
// turn every sample. A text without ';' is one request, as parseRequest reads it.
inline constexpr int REQUESTS_MAX = 8;

struct RequestFrame {
    unsigned char bytes[FRAME_MAX]; // room for the checksum after the request's own bytes
    int count = 0;                  // the request's own bytes, checksum not counted
};

// Cuts `text` at each ';' (writing terminators into it) and parses each part with parseRequest
// into out[0], out[1], ... Returns how many requests there are, or 0 when one part is refused,
// is empty, or there are more than REQUESTS_MAX: requestError() then says why, naming the
// request's place when there are several.
int parseRequests(char* text, RequestFrame (&out)[REQUESTS_MAX]);

// The error line of the last refused request ("" when the last parse succeeded).
const char* requestError();

// The Info line for a frame (checksum included) whose length byte, its second, disagrees with the
// count of bytes after its HEADER_LENGTH-byte header; "" when they agree or the frame is shorter
// than its header. Most often the checksum was typed too. The text stays valid until the next
// call.
const char* lengthByteNote(const unsigned char* frame, int frameLength);

// "f4,56,01,b5": two lower-case hex digits a byte, comma-separated. "" for a count of 0 or less;
// at most REPLY_MAX bytes are rendered. The text stays valid until the next call.
const char* hexText(const unsigned char* bytes, int count);

// "244,86,1,181": the same in decimal.
const char* decText(const unsigned char* bytes, int count);
