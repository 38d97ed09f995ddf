// SPDX-License-Identifier: MIT
// Stopping a run from outside: Ctrl+C, a terminal hang-up or a kill. The first such signal ends
// the samples the way a stop key does, so the log and the port are closed with nothing lost; the
// process then ends by that signal, as the caller expects. A second one ends it at once.
#pragma once

// Catches the stop signals from here on. Blocking reads and pauses are cut short by them.
void stopSignalsBegin();

// True once a stop signal has come.
bool stopRequested();

// Pauses for `milliseconds`, returning early when a stop signal comes. No pause when negative.
void pauseMs(int milliseconds);

// Milliseconds on a clock that only goes forward, for what is due every so often.
long long clockMs();

// After the cleanup: when a stop signal came, ends the process by it (default action). Otherwise
// gives the signals their default handling back and returns.
void stopSignalsEnd();
