# SPDX-License-Identifier: MIT
# Fails when BINARY imports a DLL that a bare Windows does not have: the compiler's runtimes
# (libgcc, libstdc++, winpthread) must be linked in, so the program and its two DLLs run from
# the release archive alone. Our own DLLs and the system's (Winsock and IP Helper among them,
# which aldlview serve uses) are the only imports allowed.
execute_process(COMMAND ${OBJDUMP} -p ${BINARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${BINARY}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" entries "${listing}")
if(NOT entries)
    message(FATAL_ERROR "${BINARY} lists no imports: objdump's listing was not understood")
endif()
set(foreign)
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^DLL Name: " "" name "${entry}")
    string(TOLOWER "${name}" name)
    if(NOT name MATCHES "^(argsift|tethra|kernel32|user32|advapi32|msvcrt|ucrtbase|ws2_32|iphlpapi|crypt32|setupapi|cfgmgr32)\\.dll$"
       AND NOT name MATCHES "^api-ms-win-.*\\.dll$")
        list(APPEND foreign ${name})
    endif()
endforeach()
if(foreign)
    message(FATAL_ERROR "${BINARY} needs DLLs a bare Windows does not have: ${foreign}")
endif()
