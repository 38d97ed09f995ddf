// SPDX-License-Identifier: MIT
// The conditions of --where, which table, plot and csv share: a flag ("Closed loop"), its
// negation ("!Power enrichment"), or a value compared with a number ("Coolant>80", "TPS <= 5").
#pragma once

#include "decode.h"
#include "definition.h"

#include <string>
#include <vector>

struct Condition {
    enum class Test { FlagSet, FlagClear, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
    int column = -1; // a columnIndex of the definition
    Test test = Test::FlagSet;
    double number = 0;
    // A value is compared as it is shown, rounded to its decimals: "Coolant==20.0" holds for a
    // reading written 20.0, whatever the last bits of its scale left behind.
    double rounding = 0; // 10^decimals; 0 compares the value as it is (a flag)
    std::string text;    // the condition as the header says it ("Coolant > 80")
};

// Reads one condition. A name is written as the definition has it, or in double quotes, which a
// name holding blanks at its ends or the characters ! < > = needs. False with `why` saying what
// is wrong and at which character of `text` (1 for the first).
bool parseCondition(const Definition& def, const std::string& text, Condition& out,
                    std::string& why);

// Whether the decoded reply meets every condition.
bool meetsAll(const std::vector<Condition>& conditions, const Definition& def,
              const Decoded& decoded);

// What the conditions let through over a log: enough to say which left nothing.
struct ConditionTally {
    long replies = 0;      // the replies judged
    long metAll = 0;       // those that met every condition
    std::vector<long> met; // per condition, the replies that met it, each judged alone
};

// meetsAll, counted into `tally` (nothing is counted without conditions).
bool meetsAll(const std::vector<Condition>& conditions, const Definition& def,
              const Decoded& decoded, ConditionTally& tally);

// When replies were judged and none met every condition: which left nothing, in a line
// ("no reply met --where \"RPM > 5000\" (of 6 replies)"; of several, each with its own count).
// "" otherwise.
std::string nothingMetText(const std::vector<Condition>& conditions, const ConditionTally& tally);

// "where Closed loop, Coolant > 80"; "" when there are none.
std::string conditionsText(const std::vector<Condition>& conditions);

// The reading of a value or flag by its columnIndex (values first, then flags).
double columnValue(const Definition& def, const Decoded& decoded, int column);
