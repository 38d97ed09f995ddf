// SPDX-License-Identifier: MIT
// aldlcore: what the bytes of an ALDL log mean. The one header a program outside the core
// includes; each part below is a header of its own, a file per job, and documents its calls.
//
// How it fits together:
//   - A frame (frame_format.h) is an id, a length byte (LENGTH_BASE plus the bytes after the
//     three-byte header), a mode and a checksum that makes the 8-bit sum 0. The framer
//     (framer.h) splits the bytes a read brought into frames and names the reply to a request;
//     it is pure (no port, no clock) and lives in the small aldlframe library, which kurto and the
//     simulator link without the rest.
//   - A definition (definition.h) says what each byte of one kind of reply means: values with a
//     formula, flags, trouble codes, text. It is read from TOML and found by name in the folders
//     of definitions (definition_folders.h). Units (units.h) rewrite its values into the user's
//     system; meanings (meaning.h) say which value is the engine speed, the coolant, the MAP...
//   - A log (log_reader.h) is kurto's .alg: one line a reply, "HH:MM:SS.mmm,b,b,...". Its clock
//     (log_clock.h) counts time from the first line across an appended run; a follower
//     (log_follow.h) reads what kurto appends as it comes. Marks (marks.h) are the moments a
//     driver noted beside it. A listen log (listen_log.h), kurto -l's, holds what each read
//     brought: it is framed again as one byte stream, by the framer's rules.
//   - A wideband log (wideband_log.h) is aldlwb's .wbl: one line a reading of the tuner's own
//     air-fuel sensor, on the same clock. The merge (wideband_merge.h) gives each reply the
//     reading nearest it in time, as the values AFR, Lambda and WB status.
//   - Several messages' definitions combine (combine.h) into one whose replies are the log's
//     cycles: one row of every message.
//   - A reply scan (reply_scan.h) walks a log's replies of one definition and decodes each
//     (decode.h); conditions (where.h) choose the replies a verb uses. Encoding (encode.h) is
//     decoding undone: the bytes that hold a value, as the simulator builds any stream's reply.
//
// Nothing here prints by itself: what a scan has to say goes to its note callback (standard
// error when none is set), and every other call returns its failure as a value and a reason.
#pragma once

#include "combine.h"
#include "decode.h"
#include "definition.h"
#include "definition_folders.h"
#include "encode.h"
#include "frame_format.h"
#include "framer.h"
#include "listen_log.h"
#include "log_clock.h"
#include "log_follow.h"
#include "log_reader.h"
#include "marks.h"
#include "meaning.h"
#include "reply_scan.h"
#include "units.h"
#include "where.h"
#include "wideband_log.h"
#include "wideband_merge.h"
