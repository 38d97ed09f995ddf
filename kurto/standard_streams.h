// SPDX-License-Identifier: MIT
#pragma once

// Makes sure the standard streams are open, so nothing kurto prints can reach the port.
void openMissingStandardStreams();
