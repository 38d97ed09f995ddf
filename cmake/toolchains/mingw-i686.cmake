# SPDX-License-Identifier: MIT
# 32-bit Windows (the release build) with Debian's g++-mingw-w64-i686-posix.
set(KURTO_MINGW_TRIPLE i686-w64-mingw32)
set(KURTO_MINGW_CPU x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
