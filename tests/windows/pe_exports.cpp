// SPDX-License-Identifier: MIT
// pe_exports [options...] <dll>: the names a DLL exports, one a line, as `nm -D --defined-only
// --format=just-symbols` lists a shared object's; the options are taken for nm's and passed over.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-') library = argv[i];
    if (library == nullptr) return 2;
    const HMODULE module = LoadLibraryExA(library, nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (module == nullptr) return 1;
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.Size != 0) {
        const auto* table =
            reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
        const auto* names = reinterpret_cast<const DWORD*>(base + table->AddressOfNames);
        for (DWORD i = 0; i < table->NumberOfNames; ++i)
            std::printf("%s\n", reinterpret_cast<const char*>(base + names[i]));
    }
    return 0;
}
