// SPDX-License-Identifier: MIT
#include "program_folder.h"

#include <system_error>

std::filesystem::path programFolder() {
    std::error_code error; // no /proc: no shipped folder, the others still count
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return self.parent_path();
}
