// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// Runs tethra_probe with `args` in a process of its own and returns what it printed.
std::string runProbe(const std::vector<std::string>& args);
