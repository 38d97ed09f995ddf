# SPDX-License-Identifier: MIT
# The package's copyright file, /usr/share/doc/kurto/copyright, in Debian's machine-readable
# format (DEP-5). Made from LICENSE at configure time, so the two cannot drift apart. Debian
# calls this licence Expat: "MIT" names several licences there.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(holder "")
set(body "")
set(in_body FALSE)
foreach(line IN LISTS license_lines)
    if(line MATCHES "^Copyright \\(c\\) (.*)$")
        set(holder "${CMAKE_MATCH_1}")
        set(in_body TRUE)
    elseif(in_body)
        # A continuation line begins with a space; an empty line of the text is " .".
        if(line STREQUAL "")
            string(APPEND body " .\n")
        else()
            string(APPEND body " ${line}\n")
        endif()
    endif()
endforeach()
if(holder STREQUAL "")
    message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line to take the holder from")
endif()
# The empty line after the Copyright line is no part of the licence's text.
string(REGEX REPLACE "^ \\.\n" "" body "${body}")
set(copyright_file ${CMAKE_BINARY_DIR}/copyright)
file(WRITE ${copyright_file}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kurto
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}
Source: ${CPACK_PACKAGE_HOMEPAGE_URL}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
${body}")
install(FILES ${copyright_file} DESTINATION ${CMAKE_INSTALL_DOCDIR})
