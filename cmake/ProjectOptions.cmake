# Settings every target of this project shares. Third-party code (GoogleTest) does not get them.

if(KURTO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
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
    endif()
endfunction()

# kurto_shared_library(<target> <public header>): the build and install shape both libraries
# share: a versioned shared object whose exported names carry the generated <target>_export.h
# macro, and whose header and export header install side by side.
function(kurto_shared_library target header)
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
    )
    install(TARGETS ${target}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    )
endfunction()
