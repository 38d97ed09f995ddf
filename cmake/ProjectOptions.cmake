# SPDX-License-Identifier: MIT
# Settings every target of this project shares. Third-party code (GoogleTest) does not get them.

if(KURTO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

if(KURTO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "KURTO_FUZZ needs clang (libFuzzer): configure with the fuzz preset")
    endif()
    # Coverage for the fuzzer in every object it reaches; a sanitizer finding aborts, so libFuzzer
    # keeps the input that caused it.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # RUNPATH rather than RPATH, so LD_LIBRARY_PATH can still override it when someone needs to.
    add_link_options(-Wl,--enable-new-dtags)
endif()

# kurto_defaults(<target>): the warnings of the project's own code, as errors when KURTO_WERROR
# is on. Only the presets and CI turn that on: a compiler newer than ours brings new warnings, and
# a release that stops building for it would be broken.
function(kurto_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    if(KURTO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
        # GCC 12 at -O3 takes std::string's own inlined copies for overlapping ones ("literal" +
        # a string, assign, insert: GCC bug 105329 and its kin): a warning about the library's
        # code, not ours, that would fail a Release build. It stays a warning there.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
            target_compile_options(${target} PRIVATE -Wno-error=restrict)
        endif()
    endif()
endfunction()

# kurto_shared_library(<target> <public header> <description>): the build and install shape both
# libraries share: a versioned shared object (lib<target>.so.1 -> .so.1.6.0, with the .so link for
# development) whose exported names carry the generated <target>_export.h macro; its header and
# export header install side by side; consumers find it with find_package(<target>), which gives
# <target>::<target> (the same name works inside this build), or with pkg-config.
function(kurto_shared_library target header description)
    kurto_defaults(${target})
    set(export_header ${CMAKE_CURRENT_BINARY_DIR}/${target}_export.h)
    generate_export_header(${target} EXPORT_FILE_NAME ${export_header})
    target_include_directories(${target} PUBLIC
        $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
        $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    )
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        PUBLIC_HEADER "${header};${export_header}"
        # The libraries need nothing of ours; only the programs look for them beside themselves.
        INSTALL_RPATH ""
    )
    # On Windows the DLL is named as the library itself (tethra.dll), as programs bind it.
    if(WIN32)
        set_target_properties(${target} PROPERTIES PREFIX "")
    endif()
    add_library(${target}::${target} ALIAS ${target})

    set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${target})
    install(TARGETS ${target} EXPORT ${target}Targets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    )
    install(EXPORT ${target}Targets NAMESPACE ${target}:: DESTINATION ${package_dir})
    configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LibraryConfig.cmake.in
        ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake INSTALL_DESTINATION ${package_dir})
    write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
        VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
    install(FILES
        ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake
        ${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
        DESTINATION ${package_dir})

    # The pkg-config file is written at install time, so it names the prefix the files really go
    # to: cpack installs into /usr whatever prefix the build was configured with.
    install(CODE "
        set(pc_name \"${target}\")
        set(pc_description \"${description}\")
        set(pc_version \"${PROJECT_VERSION}\")
        set(pc_libdir \"${CMAKE_INSTALL_LIBDIR}\")
        set(pc_includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
        set(pc_scratch \"${CMAKE_CURRENT_BINARY_DIR}/${target}.pc\")
        include(\"${PROJECT_SOURCE_DIR}/cmake/InstallPkgConfig.cmake\")
    ")
endfunction()
