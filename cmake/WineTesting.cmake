# SPDX-License-Identifier: MIT
# A Windows build made on Linux runs its tests under Wine: CTest starts every test program
# through wine-run, which keeps a Wine prefix of its own inside the build folder.
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING) OR CMAKE_CROSSCOMPILING_EMULATOR)
    return()
endif()
find_program(KURTO_WINE wine)
find_program(KURTO_WINESERVER wineserver)
if(NOT KURTO_WINE OR NOT KURTO_WINESERVER)
    message(STATUS "wine not found: the Windows tests can be built but not run here")
    return()
endif()
set(KURTO_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                     WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# Wine's first start in a prefix takes a while: made once, by the build, not by the first tests.
add_custom_command(OUTPUT ${KURTO_WINE_PREFIX}/system.reg
    COMMAND ${CMAKE_BINARY_DIR}/wine-run cmd /c exit
    COMMENT "Making the Wine prefix of this build")
add_custom_target(wine_prefix ALL DEPENDS ${KURTO_WINE_PREFIX}/system.reg)
