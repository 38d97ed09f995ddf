// SPDX-License-Identifier: MIT
#include "combine.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>

bool combineDefinitions(const std::vector<Definition>& parts, Definition& out, std::string& error) {
    auto combined = std::make_shared<CombinedMessages>();
    Definition def;
    int at = 0;
    std::set<std::string> names;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const Definition& part = parts[p];
        for (std::size_t q = 0; q < p; ++q)
            if (parts[q].path == part.path) {
                error = part.path + " is named twice";
                return false;
            }
        const int shift = at;
        const int index = static_cast<int>(p);
        combined->parts.push_back({part, at});
        at += part.length - HEADER_LENGTH;
        def.name += (p == 0 ? "" : " + ") + part.name;
        def.path += (p == 0 ? "" : ",") + part.path;
        if (!part.request.empty()) def.request += (def.request.empty() ? "" : "; ") + part.request;
        for (const std::string& warning : part.warnings)
            def.warnings.push_back(warning);
        for (ValueDef value : part.values) {
            if (!names.insert(value.name).second) continue;
            value.byte += shift;
            def.values.push_back(std::move(value));
            combined->valuePart.push_back(index);
        }
        for (FlagDef flag : part.flags) {
            if (!names.insert(flag.name).second) continue;
            flag.byte += shift;
            def.flags.push_back(std::move(flag));
            combined->flagPart.push_back(index);
        }
        for (TextDef text : part.texts) {
            if (!names.insert(text.name).second) continue;
            text.byte += shift;
            def.texts.push_back(std::move(text));
            combined->textPart.push_back(index);
        }
        // Codes are numbers, not columns: each place counts, as within one message.
        for (CodeDef code : part.codes) {
            code.byte += shift;
            def.codes.push_back(std::move(code));
            combined->codePart.push_back(index);
        }
        def.covers.insert(def.covers.end(), part.covers.begin(), part.covers.end());
        if (def.plotPanels.empty()) def.plotPanels = part.plotPanels;
        if (def.watchValues.empty()) def.watchValues = part.watchValues;
    }
    combined->length = HEADER_LENGTH + at + 1;
    if (combined->length > kCombinedBytesMax) {
        error = "the definitions hold " + std::to_string(combined->length) +
                " bytes together, more than the " + std::to_string(kCombinedBytesMax) +
                " one row can";
        return false;
    }
    def.source = parts.empty() ? "" : parts.front().source;
    def.id = parts.empty() ? 0 : parts.front().id;
    def.mode = parts.empty() ? 0 : parts.front().mode;
    def.length = combined->length;
    def.messages = std::move(combined);
    out = std::move(def);
    return true;
}

int messageOf(const CombinedMessages& combined, const std::uint8_t* bytes, int count, int lastPart,
              FrameMatch& nearest) {
    const int parts = static_cast<int>(combined.parts.size());
    nearest = FrameMatch::NotOurs;
    int chosen = -1;
    int chosenDistance = parts;
    for (int p = 0; p < parts; ++p) {
        const FrameMatch match =
            matchFrame(combined.parts[static_cast<std::size_t>(p)].def, bytes, count);
        if (match != FrameMatch::Ours) {
            if (match == FrameMatch::Cut ||
                (match == FrameMatch::OtherLength && nearest == FrameMatch::NotOurs))
                nearest = match;
            continue;
        }
        const int distance = ((p - lastPart - 1) % parts + parts) % parts;
        if (distance < chosenDistance) {
            chosen = p;
            chosenDistance = distance;
        }
    }
    return chosen;
}

void forgetUnheard(const CombinedMessages& combined, const std::vector<char>& heard,
                   Decoded& decoded) {
    for (std::size_t i = 0; i < combined.valuePart.size() && i < decoded.values.size(); ++i)
        if (!heard[static_cast<std::size_t>(combined.valuePart[i])])
            decoded.values[i] = std::numeric_limits<double>::quiet_NaN();
    std::erase_if(decoded.activePlaces, [&](int place) {
        return !heard[static_cast<std::size_t>(combined.codePart[static_cast<std::size_t>(place)])];
    });
}
