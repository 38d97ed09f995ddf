// SPDX-License-Identifier: MIT
// Ctrl+C, a closed terminal or a kill end serve through its loop, so the streams close and the
// port is let go. One backend per platform.
#pragma once

void catchStopRequests();
bool stopRequested();
