// SPDX-License-Identifier: MIT
#include "settings.h"

SamplerSettings settings = {
    .comSpec = "baud=8192 parity=N data=8 stop=1",
    .requestText = "f4 56 01",
    .portNumber = 1,
    .devicePath = "",
    .waitMs = DEFAULT_WAIT_MS,
    .sampleCount = 1,
    .echoExpected = 1,
    .logPath = "",
    .timeoutText = "",
    .exactReplies = 0,
    .listenMode = 0,
    .silenceText = "",
    .resumeText = "",
    .resumeOff = 0,
    .quietMs = DEFAULT_QUIET_MS,
    .checkMs = DEFAULT_CHECK_MS,
    .silenceTries = DEFAULT_SILENCE_TRIES,
    .silenceEveryMs = DEFAULT_SILENCE_EVERY_MS,
    .silenceOption = '\0',
    .logDated = 0,
};
