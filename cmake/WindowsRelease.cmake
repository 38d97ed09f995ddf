# SPDX-License-Identifier: MIT
# The Windows release: `cpack -G ZIP` in the 32-bit build makes kurto-<version>-win32.zip, one
# folder holding kurto.exe, argsift.dll, tethra.dll (Windows finds a program's DLLs beside it;
# the runtimes are linked in), aldlview.exe with the definitions, and the README. Only the
# "release" component goes in: headers, import libraries and package files are for developers,
# not for the laptop in the car.
#
# Installed as targets, so that CPACK_STRIP_FILES strips them. The component is left out of a
# plain `cmake --install`, which lays the files out as usual; cpack asks for it by name. The
# headers are the plain install's business: naming them here only keeps CMake from asking.
install(TARGETS kurto argsift tethra aldlview RUNTIME DESTINATION . COMPONENT release EXCLUDE_FROM_ALL
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT unused EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT release EXCLUDE_FROM_ALL)
# aldlview's data stream definitions, for aldlview.exe beside them.
file(GLOB release_definitions CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/definitions/*.toml)
install(FILES ${release_definitions} DESTINATION definitions COMPONENT release EXCLUDE_FROM_ALL)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
else()
    set(CPACK_SYSTEM_NAME win64)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX "")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};release;/")
