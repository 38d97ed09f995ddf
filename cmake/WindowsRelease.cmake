# SPDX-License-Identifier: MIT
# The Windows release: `cpack -G ZIP` in the 32-bit build makes kurto-<version>-win32.zip, one
# folder holding kurto.exe, argsift.dll, tethra.dll (Windows finds a program's DLLs beside it;
# the runtimes are linked in), aldlview.exe with the definitions, aldlport.exe and aldlwb.exe
# with their manual pages as plain text, the README and the LICENSE.
# Only the "release" component goes in: headers, import libraries and package files are for
# developers, not for the laptop in the car.
#
# Installed as targets, so that CPACK_STRIP_FILES strips them. The component is left out of a
# plain `cmake --install`, which lays the files out as usual; cpack asks for it by name. The
# headers are the plain install's business: naming them here only keeps CMake from asking.
install(TARGETS kurto argsift tethra aldlview aldlport aldlwb RUNTIME DESTINATION . COMPONENT release EXCLUDE_FROM_ALL
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT unused EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .
    COMPONENT release EXCLUDE_FROM_ALL)
# aldlport's and aldlwb's manual pages, for a system without man: rendered to plain text (no
# overstrikes, no colour) where groff is at hand, the pages themselves otherwise.
find_program(KURTO_GROFF groff DOC "groff, to render the manual pages as text for the Windows archive")
foreach(program aldlport aldlwb)
    set(page ${PROJECT_SOURCE_DIR}/${program}/${program}.1)
    if(KURTO_GROFF)
        set(text ${CMAKE_BINARY_DIR}/${program}.txt)
        add_custom_command(OUTPUT ${text}
            COMMAND ${KURTO_GROFF} -ww -man -Tascii -P-c -P-b -P-u ${page} > ${text}
            DEPENDS ${page} VERBATIM)
        add_custom_target(${program}_manual_text ALL DEPENDS ${text})
        install(FILES ${text} DESTINATION . COMPONENT release EXCLUDE_FROM_ALL)
    else()
        message(WARNING "groff not found: the Windows archive gets ${program}.1 instead of ${program}.txt")
        install(FILES ${page} DESTINATION . COMPONENT release EXCLUDE_FROM_ALL)
    endif()
endforeach()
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
