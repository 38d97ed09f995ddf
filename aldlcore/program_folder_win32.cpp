// SPDX-License-Identifier: MIT
#include "program_folder.h"

#include <windows.h>

#include <vector>

std::filesystem::path programFolder() {
    // A path may be longer than MAX_PATH; the buffer grows until the name fits.
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size())
            return std::filesystem::path(std::wstring(name.data(), length)).parent_path();
        name.resize(name.size() * 2);
    }
}
