// SPDX-License-Identifier: MIT
// Where the running aldlview is, to find the definitions shipped beside it. One backend per
// platform (program_folder_<platform>.cpp).
#pragma once

#include <filesystem>

// The folder holding the program's own file, symbolic links resolved; empty when the system
// does not say.
std::filesystem::path programFolder();
