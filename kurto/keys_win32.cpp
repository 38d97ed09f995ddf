// SPDX-License-Identifier: MIT
// Keys from the console's own input buffer (CONIN$), read as input records: standard input may
// be redirected, and records tell a key press from its release. Nothing is echoed, since the
// records are taken straight from the buffer, and Ctrl+C stays a console control event.
#include "keys.h"

#include <windows.h>

namespace {

// As _getch gives them: the first of the two codes of a function key, and of a cursor or
// editing key of the enhanced keyboard.
constexpr int FUNCTION_KEY_CODE = 0x00;
constexpr int ENHANCED_KEY_CODE = 0xE0;

HANDLE console = INVALID_HANDLE_VALUE;
// Enough for a burst of typing and the events between the keys.
INPUT_RECORD queued[256];

bool isExtendedKey(WORD key) {
    return (key >= VK_PRIOR && key <= VK_DOWN) || key == VK_INSERT || key == VK_DELETE ||
           (key >= VK_F1 && key <= VK_F24);
}

// A key counts when it goes down and yields a character or an extended code; releases, Shift,
// Ctrl, Alt and the lock keys alone, mouse, focus and window events do not.
bool counts(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
    return record.Event.KeyEvent.uChar.AsciiChar != 0 ||
           isExtendedKey(record.Event.KeyEvent.wVirtualKeyCode);
}

int codeOf(const KEY_EVENT_RECORD& key) {
    if (key.uChar.AsciiChar != 0) return static_cast<unsigned char>(key.uChar.AsciiChar);
    return (key.dwControlKeyState & ENHANCED_KEY) != 0 ? ENHANCED_KEY_CODE : FUNCTION_KEY_CODE;
}

} // namespace

void keysBegin() {
    // Fails without a console (a service, or a program started detached): then no key waits.
    console = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode) == 0) keysEnd();
}

void keysEnd() {
    if (console == INVALID_HANDLE_VALUE) return;
    CloseHandle(console);
    console = INVALID_HANDLE_VALUE;
}

// The console's mode is never changed, so there is nothing to give back.
void keysRestoreNow() {}

bool keyWaiting() {
    constexpr DWORD capacity = sizeof queued / sizeof queued[0];
    DWORD count = 0;
    if (console == INVALID_HANDLE_VALUE ||
        PeekConsoleInputA(console, queued, capacity, &count) == 0)
        return false;
    for (DWORD i = 0; i < count; ++i)
        if (counts(queued[i])) return true;
    // A full look at records none of which counts (a flood of mouse or window events) would hide
    // every key behind them for good: take those off, they are never keys.
    if (count == capacity) ReadConsoleInputA(console, queued, capacity, &count);
    return false;
}

int readKey() {
    if (console == INVALID_HANDLE_VALUE) return 0;
    INPUT_RECORD record;
    DWORD count = 0;
    // Up to and including the first key that counts; only called when keyWaiting saw one.
    while (ReadConsoleInputA(console, &record, 1, &count) != 0 && count == 1)
        if (counts(record)) return codeOf(record.Event.KeyEvent);
    return 0;
}
