// SPDX-License-Identifier: MIT
// The head of an HTTP request (its request line and header lines, up to the blank line), judged
// before the HTTP library parses it: the library grows its line buffers and its header list as
// long as a client keeps sending, so the limits are kept here, on bytes read into a fixed area.
#pragma once

#include <cstddef>

// What the limits allow: a request line of an asset or the stream with a token is well under
// a kilobyte, and a browser's headers a few kilobytes.
constexpr std::size_t kRequestLineMax = 2048;
constexpr std::size_t kHeadMax = 8192; // request line, header lines and the blank line
constexpr int kHeaderLinesMax = 48;

enum class HeadState {
    Incomplete,  // no blank line yet, and nothing over a limit: read on
    Complete,    // `length` bytes are the head, its blank line included
    LineTooLong, // the request line is over kRequestLineMax: 414
    TooLarge,    // the head is over kHeadMax or has more than kHeaderLinesMax lines: 431
    Malformed,   // a control character where none may be, or a line end other than CR LF: 400
};

struct HeadCheck {
    HeadState state = HeadState::Incomplete;
    std::size_t skip = 0;   // empty lines before the request line (RFC 9112 lets a server
                            // ignore them; the library would not), to drop
    std::size_t length = 0; // Complete: the head's bytes after `skip`, its blank line included
};

// Looks at the first `size` bytes a connection sent for its next request. Lines end in CR LF, as
// the library reads them, and the head ends at an empty line.
HeadCheck checkRequestHead(const char* data, std::size_t size);
