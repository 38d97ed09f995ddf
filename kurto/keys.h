// SPDX-License-Identifier: MIT
// The operator's keyboard while samples run, read from the console itself and never from
// standard input, so redirected input changes nothing. Without a console no key is ever waiting.
#pragma once

// Takes the console for the samples: keys arrive one by one and are not echoed. Undone by
// keysEnd, which every way out of the samples calls.
void keysBegin();
void keysEnd();

// True when a key is waiting; never blocks.
bool keyWaiting();

// Reads the waiting key without echo and returns its character code. A key that arrives as
// several codes (cursor and function keys) is one key: its first code comes back, the rest is
// discarded.
int readKey();

// Gives the console back from inside a signal handler (async-signal-safe), for a process that is
// about to end without running keysEnd.
void keysRestoreNow();
