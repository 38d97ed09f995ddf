// SPDX-License-Identifier: MIT
// Opening, configuring, using and closing the one port, in the order a Windows port wants its
// steps (open, queues, line settings, timeouts); the operating system sits behind port.h.
#include "error_record.h"
#include "port.h"
#include "tethra.h"

#include <cstdio>
#include <cstring>

namespace {

platform::Handle portHandle = platform::none;

// The caller's settings text, kept as the library's own copy. A longer text is refused rather
// than cut, since a cut text could still parse into different settings ("baud=1200" to "baud=12").
constexpr std::size_t settingsTextSize = 128;
char settingsText[settingsTextSize] = "";
bool settingsTextFits = false;

// The name thInit forms from a port number; thInitDevice's path is used as given.
char deviceName[32] = "";

bool isOpen() {
    return portHandle != platform::none;
}

int openDevice(const char* device, const char* text) {
    settingsTextFits = text != nullptr && std::strlen(text) < settingsTextSize;
    std::snprintf(settingsText, sizeof settingsText, "%s", settingsTextFits ? text : "");

    // Opening again must not leak the earlier port, nor trip over its exclusive hold.
    if (isOpen()) thDone();

    portHandle = platform::open(device);
    if (!isOpen()) {
        setError(TH_ERR_OPEN);
        return -1;
    }
    if (thBuffers(65536, 1024) < 0) return -1;
    if (!platform::readLineSettings(portHandle)) {
        setError(TH_ERR_GET_SETTINGS);
        return -1;
    }
    if (!platform::applySettingsText(settingsTextFits ? settingsText : nullptr)) {
        setError(TH_ERR_SETTINGS_TEXT);
        return -1;
    }
    platform::fixFlowControl();
    if (!platform::writeLineSettings(portHandle)) {
        setError(TH_ERR_SET_SETTINGS);
        return -1;
    }
    if (thTimeOut(5, 1, 10) < 0) {
        std::printf("Error %d: %s\n", errCode, errText);
        return -1;
    }
    return 0;
}

} // namespace

int thInit(int port, const char* text) {
    platform::deviceName(port, deviceName, sizeof deviceName);
    return openDevice(deviceName, text);
}

int thInitDevice(const char* device, const char* text) {
    return openDevice(device != nullptr ? device : "", text);
}

int thDone(void) {
    if (!isOpen()) {
        setError(TH_ERR_NOT_INITIALISED);
        return -1;
    }
    platform::close(portHandle);
    portHandle = platform::none;
    return 0;
}

int thBuffers(int inSize, int outSize) {
    if (!isOpen()) {
        setError(TH_ERR_NOT_INITIALISED);
        return -1;
    }
    if (!platform::setupQueues(portHandle, inSize, outSize)) {
        setError(TH_ERR_BUFFERS);
        return -1;
    }
    return 0;
}

int thTimeOut(int interval, int multiplier, int constant) {
    if (!isOpen()) {
        setError(TH_ERR_NOT_INITIALISED);
        return -1;
    }
    platform::Timeouts timeouts{};
    if (!platform::readTimeouts(portHandle, timeouts)) {
        setError(TH_ERR_GET_TIMEOUTS);
        return -1;
    }
    timeouts.readInterval = interval;
    timeouts.readMultiplier = multiplier;
    timeouts.readConstant = constant;
    timeouts.writeMultiplier = 10;
    timeouts.writeConstant = 100;
    if (!platform::writeTimeouts(portHandle, timeouts)) {
        setError(TH_ERR_SET_TIMEOUTS);
        return -1;
    }
    return 0;
}

int thRead(unsigned char* buffer, int count) {
    if (!isOpen()) {
        setError(TH_ERR_NOT_INITIALISED);
        return -1;
    }
    const int got = platform::read(portHandle, buffer, count);
    if (got < 0) {
        setError(TH_ERR_READ);
        return -1;
    }
    return got;
}

int thInQueue(void) {
    if (!isOpen()) {
        setError(TH_ERR_NOT_INITIALISED);
        return -1;
    }
    const int waiting = platform::inQueue(portHandle);
    if (waiting < 0) {
        setError(TH_ERR_READ);
        return -1;
    }
    return waiting;
}

int thWrite(const unsigned char* buffer, int count) {
    if (!isOpen()) {
        setError(TH_ERR_NOT_INITIALISED);
        return -1;
    }
    const int sent = platform::write(portHandle, buffer, count);
    if (sent < 0) {
        setError(TH_ERR_WRITE);
        return -1;
    }
    return sent;
}

void thInterrupt(void) {
    platform::interrupt();
}
