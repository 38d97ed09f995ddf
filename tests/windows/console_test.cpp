// SPDX-License-Identifier: MIT
// The console keys on a real console (CTest runs this in a terminal, which Wine makes the
// console): key records written into its input buffer as the keyboard would queue them.
#include "keys.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

INPUT_RECORD key(WORD virtualKey, char character, bool down, DWORD state = 0) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.uChar.AsciiChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

INPUT_RECORD mouseMove() {
    INPUT_RECORD record{};
    record.EventType = MOUSE_EVENT;
    record.Event.MouseEvent.dwEventFlags = MOUSE_MOVED;
    return record;
}

class ConsoleKeys : public testing::Test {
  protected:
    void SetUp() override {
        input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(input, INVALID_HANDLE_VALUE);
        FlushConsoleInputBuffer(input);
        keysBegin();
    }
    void TearDown() override {
        keysEnd();
        CloseHandle(input);
    }
    void queue(const std::vector<INPUT_RECORD>& records) {
        DWORD written = 0;
        ASSERT_NE(
            WriteConsoleInputA(input, records.data(), static_cast<DWORD>(records.size()), &written),
            0);
        ASSERT_EQ(written, records.size());
    }
    DWORD pending() {
        DWORD count = 0;
        GetNumberOfConsoleInputEvents(input, &count);
        return count;
    }
    HANDLE input = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleKeys, OnlyAPressThatYieldsACodeCounts) {
    EXPECT_FALSE(keyWaiting());
    // Releases, Shift alone and the mouse pass; looking takes nothing off (the console may add
    // events of its own meanwhile, never remove any).
    queue({key('R', 'r', false), key(VK_SHIFT, 0, true), mouseMove(), key(VK_CAPITAL, 0, true)});
    const DWORD queued = pending();
    EXPECT_FALSE(keyWaiting());
    EXPECT_GE(pending(), queued);
    queue({key('R', 'R', true, SHIFT_PRESSED), key('Q', 'q', true)});
    const DWORD withKeys = pending();
    EXPECT_TRUE(keyWaiting());
    EXPECT_GE(pending(), withKeys);
    // The read takes up to and including the first key that counts; the next one stays.
    EXPECT_EQ(readKey(), 'R');
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(readKey(), 'q');
    EXPECT_FALSE(keyWaiting());
}

TEST_F(ConsoleKeys, AnExtendedKeyReadsAsItsFirstCode) {
    queue({key(VK_UP, 0, true, ENHANCED_KEY), key(VK_F1, 0, true)});
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(readKey(), 0xE0);
    EXPECT_EQ(readKey(), 0x00);
    EXPECT_FALSE(keyWaiting());
}

TEST_F(ConsoleKeys, AFloodOfEventsDoesNotHideAKey) {
    queue(std::vector<INPUT_RECORD>(300, mouseMove()));
    queue({key('X', 'x', true)});
    bool seen = false;
    for (int look = 0; look < 4 && !seen; ++look)
        seen = keyWaiting();
    EXPECT_TRUE(seen);
    EXPECT_EQ(readKey(), 'x');
}

} // namespace
