# Settings every target of this project shares. Third-party code (GoogleTest) does not get them.

if(KURTO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # RUNPATH rather than RPATH, so LD_LIBRARY_PATH can still override it when someone needs to.
    add_link_options(-Wl,--enable-new-dtags)
endif()

# kurto_defaults(<target>): warnings as errors for the project's own code.
function(kurto_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Werror)
endfunction()
