// SPDX-License-Identifier: MIT
// The folders of definitions aldlview knows, and finding a definition in them by its file name
// or its stream's name ("a274"), so that a user need not know where the shipped ones are.
#pragma once

#include "definition.h"

#include <string>
#include <vector>

struct DefinitionFolder {
    std::string path;
    const char* what; // "ALDLVIEW_DEFINITIONS", "your own", "shipped"
};

// The folders that are there, in the order a name is looked for: the one ALDLVIEW_DEFINITIONS
// names, $XDG_DATA_HOME/kurto/definitions (~/.local/share by default), then those shipped with
// the program: definitions/ beside it (the Windows zip), ../share/kurto/definitions from it (an
// install, and a build tree, which links there to the source's definitions/).
std::vector<DefinitionFolder> definitionFolders();

// The *.toml files of a folder, by name.
std::vector<std::string> definitionFiles(const std::string& folder);

// The stream's short name: the first word of the definition's name ("A274").
std::string streamName(const Definition& def);

// The definition that `name` means: a path to a file as it stands (any name holding a folder,
// or a file that is there); otherwise a file of that name (".toml" may be left out) or a stream
// of that name in the first folder that has one, the case of letters aside. `candidates` gets
// every file that fits there; more than one is for the caller to choose from (choosingLog). False
// with `error` set when none fits.
bool findDefinition(const std::string& name, std::vector<std::string>& candidates,
                    std::string& error);

// Of several candidates, the one whose replies `logPath` holds most (id, mode and length byte
// the definition's); where the log cannot tell (standard input, none or several fit most), the
// one whose file name the others' begin with (a274-lt1-f-car.toml beside a274-lt1-f-car-msg1.toml),
// the stream's first message. False with `error` naming them when neither chooses.
bool chooseByLog(const std::string& name, const std::vector<std::string>& candidates,
                 const std::string& logPath, std::string& chosen, std::string& error);

// The kinds of replies in a log: how many lines of each id, mode and length.
struct ReplyKind {
    int id = 0;
    int mode = -1; // -1: a frame too short to have one
    int length = 0;
    long first = 0; // the order in which the kinds first came, from 0
    long count = 0;
};
// Reads a log file (or standard input for "-"); false with `error` set when it cannot be opened.
// `unreadable` counts lines that are no log line. `lookalike`, when given, is set to what the
// file looks like (lookalikeOfLines) when its first lines are no log lines nor time-stamped like
// one, the file then no log, and the reading stops there; "" otherwise.
// A listen log (listen_log.h) is counted by the frames its reads brought; `listen`, when given,
// says whether the log was one and what its reads held.
struct ListenSummary {
    bool listening = false;
    long fromLine = 0; // the first line read as the byte stream
    long reads = 0;
    long frames = 0;
    long strayBytes = 0;
};
bool replyKinds(const std::string& logPath, std::vector<ReplyKind>& kinds, long& unreadable,
                std::string& error, std::string* lookalike = nullptr,
                ListenSummary* listen = nullptr);

// How many of the log's replies a definition reads: those of its id, mode and length.
long fittingReplies(const Definition& def, const std::vector<ReplyKind>& kinds);

// The cars of a definition's covers as one line: "1990-92 Camaro, Firebird, 5.0L TPI; ...".
std::string coversText(const Definition& def);
