// SPDX-License-Identifier: MIT
#include "ecu.h"

#include "engine_data.h"

#include <cstdint>

namespace {

constexpr std::uint8_t kModeData = 0x01;
constexpr std::uint8_t kModeSilence = 0x08;
constexpr std::uint8_t kModeResume = 0x09;
constexpr std::uint8_t kModeNormal = 0x00;

} // namespace

bool ecuAnswer(EcuState& ecu, const Frame& request, double nowS, WireReply& out) {
    if (request.size < 4) return false;
    const DefinedStreams* defined = ecu.config.defined;
    if (defined != nullptr ? !definedId(*defined, request.bytes[0]) : request.bytes[0] != kEcuId)
        return false;
    Frame answer;
    const std::uint8_t mode = request.bytes[2];
    if (defined != nullptr && mode != kModeSilence && mode != kModeResume && mode != kModeNormal) {
        if (!definedReply(*defined, request, nowS, answer)) return false;
        ++ecu.mode1Replies;
        ++ecu.answered;
        return applyFaults(ecu.config.faults, ecu.answered, answer, out);
    }
    switch (mode) {
    case kModeData:
        if (ecu.config.frames != nullptr && !ecu.config.frames->empty()) {
            const std::vector<Frame>& frames = *ecu.config.frames;
            answer = frames[ecu.nextFrame % frames.size()];
            ecu.nextFrame = (ecu.nextFrame + 1) % frames.size();
        } else if (ecu.config.published) {
            answer = publishedMode1Frame();
        } else if (unsigned message = request.size > 4 ? request.bytes[3] : 0; message != 0) {
            if (!buildOtherMessage(answer, message, nowS)) return false;
        } else {
            buildMode1Frame(answer, ecu.config.replyBytes, nowS);
        }
        ++ecu.mode1Replies;
        break;
    case kModeSilence:
    case kModeResume:
    case kModeNormal:
        answer = request;
        break;
    default:
        return false;
    }
    ++ecu.answered;
    return applyFaults(ecu.config.faults, ecu.answered, answer, out);
}
