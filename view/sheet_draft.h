// SPDX-License-Identifier: MIT
// A first definition from a data stream sheet: GM's A###.DS text layout (a header with the engine
// usage, the baud rate and each message's request and reply, then a data list per message, one
// entry per word with its bits or its formula). Pure text in, TOML text out, so the reading of
// sheets is tested on strings; `aldlview draft` is the verb around it.
//
// What it reads: a word's formula in N ("N*25", ".75N - 40", "(N + 28.06)/2.71", "2949120/N",
// "N = RPM / 25"), a word marked MSB with the next marked LSB (or named NAME+1) as one 16-bit
// value, LOW BYTE before HIGH BYTE as a low-first one, a bit list as flags or trouble codes
// ("CODE 86", "P0155"), a range of words ("1-17 VIN") as text. Everything else stays in the draft
// as a TOML comment with its sheet line number, for the user to finish by hand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// How much of one data list the draft read, counted in words (a 16-bit pair counts two).
struct DraftReport {
    std::string stream;        // "A275", from the sheet's title (or the fallback name)
    int message = -1;          // the message drafted; -1 when the sheet's data list has none
    std::vector<int> messages; // every data list's message number, in sheet order
    int words = 0;             // the words the data list says it has
    int valueWords = 0;        // read as values
    int flagWords = 0;         // read as flags (a bit list of names)
    int codeWords = 0;         // read as trouble codes
    int textWords = 0;         // read as text
    int unusedWords = 0;       // marked not used on the sheet
    int unreadWords = 0;       // kept as comments
    int values = 0, flags = 0, codes = 0, texts = 0; // the entries written
    int unreadLines = 0;                             // lines kept as comments
};

// Drafts the definition of mode 1 message `message` of `sheet` (-1: the first data list). The
// sheet's own title names the stream; `fallbackName` (a file name, say) does when it has none.
// False with `error` set when the text holds no data list at all, or none for that message.
bool draftFromSheet(std::string_view sheet, const std::string& fallbackName, int message,
                    std::string& toml, DraftReport& report, std::string& error);
