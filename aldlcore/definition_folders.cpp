// SPDX-License-Identifier: MIT
#include "definition_folders.h"

#include "listen_log.h"

#include "log_reader.h"
#include "program_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// Where an install keeps the shipped definitions, from the folder of its programs (the build
// system works it out from the install's layout: "../share/kurto/definitions").
#ifndef ALDLVIEW_SHIPPED_FROM_PROGRAM
#define ALDLVIEW_SHIPPED_FROM_PROGRAM "../share/kurto/definitions"
#endif

namespace {

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The user's own data folder: $XDG_DATA_HOME, else ~/.local/share; on Windows, where neither
// is usually set, %APPDATA%.
std::string userDataFolder() {
    if (const char* xdg = environment("XDG_DATA_HOME")) return xdg;
    if (const char* home = environment("HOME")) return std::string(home) + "/.local/share";
    if (const char* appData = environment("APPDATA")) return appData;
    return "";
}

bool isFolder(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

void addFolder(std::vector<DefinitionFolder>& folders, const fs::path& path, const char* what) {
    if (path.empty() || !isFolder(path)) return;
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    const fs::path& shown = error ? path : canonical;
    for (const DefinitionFolder& folder : folders) {
        std::error_code ignored;
        if (fs::equivalent(folder.path, shown, ignored)) return; // one folder by two ways
    }
    folders.push_back({shown.string(), what});
}

bool definitionOf(const std::string& path, Definition& def) {
    std::string ignored;
    return loadDefinition(path, def, ignored);
}

} // namespace

std::vector<DefinitionFolder> definitionFolders() {
    std::vector<DefinitionFolder> folders;
    if (const char* named = environment("ALDLVIEW_DEFINITIONS"))
        addFolder(folders, named, "ALDLVIEW_DEFINITIONS");
    if (const std::string data = userDataFolder(); !data.empty())
        addFolder(folders, fs::path(data) / "kurto" / "definitions", "your own");
    if (const fs::path program = programFolder(); !program.empty()) {
        addFolder(folders, program / "definitions", "shipped");
        addFolder(folders, (program / ALDLVIEW_SHIPPED_FROM_PROGRAM).lexically_normal(), "shipped");
    }
    return folders;
}

std::vector<std::string> definitionFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        std::error_code ignored;
        if (lower(path.extension().string()) == ".toml" && !fs::is_directory(path, ignored))
            files.push_back(path.string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string streamName(const Definition& def) {
    return def.name.substr(0, def.name.find(' '));
}

bool findDefinition(const std::string& name, std::vector<std::string>& candidates,
                    std::string& error) {
    candidates.clear();
    std::error_code ignored;
    // A name with a folder in it, or a file that is there, is the file as it stands (a file that
    // cannot be read is then said as such).
    if (name.find_first_of("/\\") != std::string::npos || fs::exists(name, ignored) ||
        name == "-" || name.empty()) {
        candidates.push_back(name);
        return true;
    }
    const std::string wanted = lower(name);
    const std::vector<DefinitionFolder> folders = definitionFolders();
    for (const DefinitionFolder& folder : folders) {
        const std::vector<std::string> files = definitionFiles(folder.path);
        for (const std::string& file : files) {
            const std::string base = lower(fs::path(file).filename().string());
            if (base == wanted || base == wanted + ".toml") {
                candidates = {file}; // the file's own name says which
                return true;
            }
        }
        for (const std::string& file : files) {
            Definition def;
            if (definitionOf(file, def) && lower(streamName(def)) == wanted)
                candidates.push_back(file);
        }
        if (!candidates.empty()) return true;
    }
    error = name + ": no such file, and no definition of that name in ";
    if (folders.empty()) {
        error += "any folder of definitions (none is there)";
    } else {
        for (std::size_t i = 0; i < folders.size(); ++i)
            error += (i == 0 ? "" : ", ") + folders[i].path;
    }
    error += "; aldlview list shows those there are";
    return false;
}

bool replyKinds(const std::string& logPath, std::vector<ReplyKind>& kinds, long& unreadable,
                std::string& error, std::string* lookalike, ListenSummary* listen) {
    kinds.clear();
    unreadable = 0;
    if (lookalike != nullptr) lookalike->clear();
    // The first lines that are no log lines, while no line is (as ReplyScan judges them).
    constexpr std::size_t kNotALogLines = 5;
    std::vector<std::string> first;
    bool judged = lookalike == nullptr;
    LogReader reader;
    reader.file = logPath == "-" ? stdin : std::fopen(logPath.c_str(), "rb");
    if (reader.file == nullptr || (logPath != "-" && isFolder(logPath))) {
        error =
            logPath + ": cannot open: " + std::strerror(reader.file == nullptr ? errno : EISDIR);
        if (reader.file != nullptr) std::fclose(reader.file);
        return false;
    }
    LogLine line;
    std::string why;
    ListenSummary summary;
    ListenFramer framer;
    LogLine cutBefore; // a reply cut short, the line before: a listen log's read, maybe
    cutBefore.count = 0;
    // A frame's mode; a bare header's third byte is its checksum (the framer's rule 2), but a
    // log line of three bytes has been counted by its third byte all along.
    const auto count = [&](const std::uint8_t* bytes, int length, bool framed = false) {
        const int id = bytes[0];
        const int mode = length >= (framed ? 4 : 3) ? bytes[2] : -1;
        auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const ReplyKind& k) {
            return k.id == id && k.mode == mode && k.length == length;
        });
        if (kind == kinds.end())
            kind =
                kinds.insert(kinds.end(), {id, mode, length, static_cast<long>(kinds.size()), 0});
        ++kind->count;
    };
    const auto uncount = [&](const std::uint8_t* bytes, int length) {
        const int mode = length >= 3 ? bytes[2] : -1;
        for (auto k = kinds.begin(); k != kinds.end(); ++k)
            if (k->id == bytes[0] && k->mode == mode && k->length == length) {
                if (--k->count == 0) kinds.erase(k);
                return;
            }
    };
    const auto countFound = [&]() {
        for (const ListenFramer::Found& frame : framer.found())
            count(framer.bytes() + frame.at, frame.length, true);
        summary.frames += static_cast<long>(framer.found().size());
    };
    for (LogRead read; (read = readLogLine(reader, line, why)) != LogRead::End;) {
        if (read == LogRead::Unreadable) {
            ++unreadable;
            if (judged) continue;
            if (beginsWithTimeStamp(reader.unreadText.data(), reader.unreadText.size())) {
                judged = true;
                continue;
            }
            first.push_back(reader.unreadText);
            if (first.size() < kNotALogLines) continue;
            *lookalike = lookalikeOfLines(first.data(), first.size());
            break;
        }
        if (read == LogRead::Blank) continue; // no reply of any kind, and no fault
        judged = true;
        // A listen log, from its first line that is no kurto reply: the frames of its reads
        // (with the reply cut short just before, which began the stream).
        if (!summary.listening && !isOneFrameLine(line.bytes.data(), line.count)) {
            summary.listening = true;
            summary.fromLine = line.lineNumber;
            if (cutBefore.count > 0) {
                uncount(cutBefore.bytes.data(), cutBefore.count);
                summary.fromLine = cutBefore.lineNumber;
                ++summary.reads;
                framer.feed(cutBefore.bytes.data(), cutBefore.count);
                countFound();
            }
        }
        if (summary.listening) {
            ++summary.reads;
            framer.feed(line.bytes.data(), line.count);
            countFound();
            continue;
        }
        count(line.bytes.data(), line.count);
        cutBefore.count = 0;
        if (line.count < announcedLength(line.bytes.data(), line.count)) cutBefore = line;
    }
    if (summary.listening) {
        framer.finish();
        countFound();
        summary.strayBytes = framer.strayBytes();
    }
    if (listen != nullptr) *listen = summary;
    if (reader.file != stdin) std::fclose(reader.file);
    if (!judged && !first.empty() && lookalike->empty())
        *lookalike = lookalikeOfLines(first.data(), first.size());
    std::stable_sort(kinds.begin(), kinds.end(),
                     [](const ReplyKind& a, const ReplyKind& b) { return a.count > b.count; });
    return true;
}

long fittingReplies(const Definition& def, const std::vector<ReplyKind>& kinds) {
    long count = 0;
    for (const ReplyKind& kind : kinds)
        if (kind.id == def.id && kind.mode == def.mode && kind.length == def.length)
            count += kind.count;
    return count;
}

namespace {

// Of files of one stream, the one the others' names begin with (a274-lt1-f-car.toml beside
// a274-lt1-f-car-msg1.toml): the stream's first message, what its name means when nothing else
// tells. Empty when there is no such one.
std::string familyHead(const std::vector<std::string>& files) {
    for (const std::string& head : files) {
        const std::string stem = fs::path(head).stem().string() + "-";
        bool heads = true;
        for (const std::string& other : files)
            heads =
                heads && (other == head || fs::path(other).filename().string().starts_with(stem));
        if (heads) return head;
    }
    return "";
}

} // namespace

bool chooseByLog(const std::string& name, const std::vector<std::string>& candidates,
                 const std::string& logPath, std::string& chosen, std::string& error) {
    std::string names;
    for (const std::string& file : candidates)
        names += (names.empty() ? "" : ", ") + fs::path(file).filename().string();
    error = name + " is the stream of " + names + ": name one by its file";
    std::vector<ReplyKind> kinds;
    long unreadable = 0;
    std::string ignored;
    std::vector<std::string> best = candidates; // those the log fits most, or all
    if (logPath != "-" && replyKinds(logPath, kinds, unreadable, ignored)) {
        long most = 0;
        std::vector<std::string> fitting;
        for (const std::string& file : candidates) {
            Definition def;
            if (!definitionOf(file, def)) continue;
            const long fits = fittingReplies(def, kinds);
            if (fits > most) {
                most = fits;
                fitting.clear();
            }
            if (fits == most && fits > 0) fitting.push_back(file);
        }
        if (fitting.size() == 1) {
            chosen = fitting[0];
            return true;
        }
        if (!fitting.empty()) best = fitting;
    }
    chosen = familyHead(best);
    return !chosen.empty();
}

std::string coversText(const Definition& def) {
    std::string text;
    for (const Cover& cover : def.covers) {
        std::string one;
        const auto add = [&](const std::string& part, const char* label) {
            if (part.empty()) return;
            if (!one.empty()) one += label[0] == '\0' && &part == &cover.cars ? " " : ", ";
            one += label;
            one += part;
        };
        add(cover.years, "");
        add(cover.cars, "");
        add(cover.engine, "");
        add(cover.transmission, "");
        add(cover.ecu, "ECU ");
        add(cover.prom, "PROM ");
        if (one.empty()) continue;
        text += (text.empty() ? "" : "; ") + one;
    }
    return text;
}
