// SPDX-License-Identifier: MIT
// Listen logs. In listen mode (kurto -l) kurto frames nothing: each log line is what one read
// brought, a piece of the bus's byte stream (two frames, the tail of one and the head of the
// next), not one reply. aldlview takes such a log as one byte stream and frames it by kurto's own
// rules (framer.h), so its frames are those kurto would have found.
//
// How a log is known to be one: kurto writes one reply a line otherwise, every line beginning a
// frame (a length byte of at least LENGTH_BASE behind its first byte) with no second frame
// behind it (a reply cut short holds less; a stray byte behind a frame is no part of it). A line
// that begins no frame, or holds a second one, is no kurto reply: from it on, the log is read as
// a listen log (a reply cut short just before it joins the stream too).
#pragma once

#include "framer.h"

#include <cstdint>
#include <vector>

// Whether a log line's bytes are one frame as kurto logs a reply: a frame begins at its first
// byte and no second frame begins behind it.
bool isOneFrameLine(const std::uint8_t* bytes, int count);

// Frames a byte stream handed over a read at a time: bytes in, the whole, sound frames out, a
// frame split across reads found once its last byte has come. Stray bytes (in no sound frame:
// noise, a frame with a bad checksum) are counted and dropped.
class ListenFramer {
  public:
    struct Found {
        int at = 0; // into bytes()
        int length = 0;
    };

    // Hands over one read's bytes. The frames whose last byte came in them replace those of the
    // call before in found() and bytes().
    void feed(const std::uint8_t* bytes, int count);
    // The stream has ended: what is left is framed as it stands (found() holds what it held).
    void finish();

    const std::vector<Found>& found() const { return found_; }
    const std::uint8_t* bytes() const { return out_.data(); }
    long strayBytes() const { return stray_; }
    long framesFound() const { return frames_; }

  private:
    void frameHeld(bool final);
    std::vector<std::uint8_t> held_; // bytes that may still begin a frame, and those just fed
    std::vector<std::uint8_t> out_;
    std::vector<Found> found_;
    Framing framing_;
    long stray_ = 0;
    long frames_ = 0;
};
