// SPDX-License-Identifier: MIT
// Walks the replies of one definition through a log, as every verb that reads a log does: a line
// that is no log line is named and skipped, a reply of another kind is counted and left out, and
// the log's clock runs over every readable line. What the scan has to say goes to `note`:
// standard error unless the caller takes the lines elsewhere (a server, a test).
#pragma once

#include "decode.h"
#include "definition.h"
#include "listen_log.h"
#include "log_clock.h"
#include "log_reader.h"
#include "wideband_merge.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct ReplyScan {
    const Definition& def;
    std::string logPath; // "-" is standard input

    LogReader reader;
    LogClock clock;
    LogLine line;             // the current reply's line
    Decoded decoded;          // the current reply, decoded
    long long elapsed = 0;    // its milliseconds since the log's first line
    bool runAppended = false; // another run began since the reply before (log_clock.h)
    int run = 0;              // the current reply's run, from 1
    int onlyRun = 0;          // not 0: only the replies of this run (the lines before and after
                              // it run the clock but are not counted)

    long replies = 0;     // replies of the definition so far
    long leftOut = 0;     // readable lines of another id or mode, or no frame
    long cutShort = 0;    // the definition's replies with fewer bytes than their length byte's
    long otherLength = 0; // its id and mode, but another length by the length byte
    long unreadable = 0;  // lines that are no log line
    long blank = 0;       // empty lines, skipped
    // The file's first lines were none of them log lines, nor time-stamped like one: it is some
    // other file (a CSV, a README, a binary), said once, and the scan stopped.
    bool notALog = false;
    // The lengths the otherLength replies announced, to name them once at the end.
    std::array<bool, FRAME_LENGTH_MAX + 1> lengthsSeen{};

    // Each line the scan says, without its line end, with the context given; nullptr writes them
    // to standard error, one line each.
    void (*note)(void* context, const char* line) = nullptr;
    void* noteContext = nullptr;

    // Lines that were read and are no reply of the definition: where replies are missing.
    long skipped() const { return leftOut + cutShort + otherLength + unreadable; }

    ReplyScan(const Definition& definition, std::string path)
        : def(definition), logPath(std::move(path)) {}
    ~ReplyScan();
    ReplyScan(const ReplyScan&) = delete;
    ReplyScan& operator=(const ReplyScan&) = delete;

    // Merges the wideband log `settings` names into each reply: the definition has the
    // wideband's values (addWidebandValues), which next() fills. Before open().
    void useWideband(const WidebandSettings& settings);
    // The merge, once useWideband asked for one; null otherwise.
    std::unique_ptr<WidebandMerge> wideband;

    // Opens the log (and the wideband log); false with the reason said.
    bool open();

    // Moves to the next reply of the definition. False at the end of the log (with `follow`, at
    // the end of what has been written so far: call again once more has come).
    bool next(bool follow = false);

    // Says what was left out or could not be read. False when the run must end with a fault: a
    // line was unreadable, the log could not be read to its end, or it held no reply of the
    // definition (an empty log, said as such, among them).
    bool finish();

    // With several messages (def.messages), how many lines of each went into the rows.
    std::vector<long> messageReplies;

    // A listen log (listen_log.h): read as one byte stream from line listenFrom on, its frames
    // in place of lines; `reads` lines framed so, `framesHeard` frames found in them.
    bool listening = false;
    long listenFrom = 0;
    long reads = 0;
    long framesHeard = 0;

  private:
    // The next readable line of the run asked for, the clock run over it: its time and run in
    // lineElapsed_ and lineRun_, lineNewRun_ set when a run began at it. False at the end.
    bool nextLine(LogLine& into, bool follow);
    void countOther(const LogLine& other, FrameMatch match, int length);
    // A line as read, with its time and run.
    struct RawLine {
        LogLine line;
        long long elapsed = 0;
        int run = 0;
        bool newRun = false;
    };
    bool readRaw(RawLine& raw, bool follow);
    // The next frame of the log: a line as it stands, or in a listen log each frame its reads
    // brought, with the time of the read that completed it.
    bool nextFrame(LogLine& into, bool follow);
    void deliver(const RawLine& from, const std::uint8_t* bytes, int count, bool first,
                 LogLine& into);
    void queueFound(const RawLine& from);
    RawLine raw_;
    bool cutBefore_ = false; // the line before was a reply cut short: cutLine_
    LogLine cutLine_;
    ListenFramer listen_;
    RawLine foundFrom_; // the read whose frames listen_ holds
    std::size_t foundAt_ = 0;
    bool listenEnded_ = false;
    // Several messages: the next row gathered, and the row handed out.
    bool nextCycle(bool follow);
    bool emitCycle();
    long long lineElapsed_ = 0;
    int lineRun_ = 0;
    bool lineNewRun_ = false;
    LogLine frameLine_;         // a line of one message, read for the row
    bool pendingLine_ = false;  // frameLine_ begins the next row, not yet taken
    std::vector<char> inCycle_; // per message: in the row being gathered
    std::vector<char> heard_;   // per message: heard at all, so its values are there
    bool cycleOpen_ = false;
    bool cycleSound_ = true; // every message of the row has a right checksum
    int lastPart_ = -1;      // the message of the line before, for two of one length
    long rowLineNumber_ = 0; // the row's first line: its number and time
    int rowMsOfDay_ = 0;
    bool allHeard_ = false; // every message has been heard
    long long rowElapsed_ = 0;
    int rowRun_ = 0;
    bool rowNewRun_ = false;
    std::size_t widebandAt_ = 0;
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Until a line is read, the complaints about the lines before it wait here with the lines'
    // texts: of a file that is no log they are not said one by one.
    void holdUnreadable();
    void sayHeld();
    bool judgeHeld(); // true when the lines held say the file is no log (said, and the scan ends)
    std::string why_;
    bool anyRead_ = false; // a line was read (a reply of any kind)
    std::vector<std::string> held_;
    std::vector<std::string> heldText_;
};
