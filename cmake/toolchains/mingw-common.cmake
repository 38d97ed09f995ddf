# SPDX-License-Identifier: MIT
# Shared by the mingw-w64 toolchain files: set KURTO_MINGW_TRIPLE, then include this.
#
# Debian's mingw-w64 compilers come in two thread models; the -posix one is used on purpose: its
# libstdc++ has std::thread and std::mutex (GoogleTest and the tests need them), and its one
# extra runtime, winpthread, is linked statically like libgcc and libstdc++, so kurto.exe,
# argsift.dll and tethra.dll run on a bare Windows with nothing else installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KURTO_MINGW_CPU})

set(CMAKE_C_COMPILER ${KURTO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KURTO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KURTO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KURTO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every runtime library static: only Windows' own DLLs (kernel32, msvcrt) stay imports.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Test lists are read when CTest runs, not while building, so a build needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
