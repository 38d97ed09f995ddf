# SPDX-License-Identifier: MIT
# Fails unless the library's dynamic symbol table defines exactly the C interface.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
    list(APPEND found ${name})
endforeach()
list(SORT found)
set(expected errCode errText thAddChkSum thBuffers thChkSum thDone thErrCode thErrText thInit
    thInitDevice thInQueue thInterrupt thRead thTimeOut thWrite)
list(SORT expected)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()
