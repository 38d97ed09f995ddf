// SPDX-License-Identifier: MIT
// Stopping a run from outside: Ctrl+C, a terminal hang-up or a kill. The first such signal ends
// the samples the way a stop key does, so the log and the port are closed with nothing lost; the
// process then ends by that signal, as the caller expects. A second one ends it at once, unless
// the run still owes the line its last request (the resume of a silenced bus): the second then
// hurries the run to it, sent without the usual waits, and a third ends it at once.
#pragma once

// Catches the stop signals from here on. Blocking reads and pauses are cut short by them.
void stopSignalsBegin();

// True once a stop signal has come.
bool stopRequested();

// Whether the run owes the line a last request before it may end: while it does, a second stop
// signal hurries instead of ending the process.
void stopOwesRequest(bool owed);

// True once a second stop signal came while a request was owed: send it now, and no more waits.
bool stopHurried();

// What the stop signal was, as the operator knows it ("Ctrl+C", "SIGTERM"), or "" before one.
const char* stopCause();

// Pauses for `milliseconds`, returning early when a stop signal comes. No pause when negative.
void pauseMs(int milliseconds);

// Milliseconds on a clock that only goes forward, for what is due every so often.
long long clockMs();

// After the cleanup: when a stop signal came, ends the process by it (default action). Otherwise
// gives the signals their default handling back and returns.
void stopSignalsEnd();
