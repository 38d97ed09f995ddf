# SPDX-License-Identifier: MIT
# `cpack -G DEB` in a build tree makes a Debian package of everything `cmake --install` puts in
# place: the programs, the libraries with their headers and package files, the manual pages and
# aldlview's data stream definitions.
set(CPACK_PACKAGE_NAME kurto)
set(CPACK_PACKAGE_VENDOR "kurto project")
set(CPACK_PACKAGE_CONTACT "The kurto developers <kurto-dev@kurto-project.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/kurto-project/kurto")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ALDL sampler for the engine control units of older GM cars")
set(CPACK_PACKAGE_DESCRIPTION "kurto sends a request frame over the 8192-baud ALDL diagnostic
link, shows the echo and the reply in hexadecimal, flags bad checksums and logs every reply,
time-stamped, to a .alg file. With its libraries argsift (option scanner) and tethra (serial
link), the log viewer aldlview (named values with units, CSV for spreadsheets and log viewers,
tuning tables, by data stream definitions), the simulator aldlsim, and aldlport, which finds
the serial port of an ALDL cable and says whether it will work (its chip and 8192 baud, its
latency, its echo), and aldlwb, which logs a wideband oxygen sensor (Innovate, AEM, PLX, Tech
Edge) beside kurto's log on the same clock.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# dpkg-shlibdeps works out the C and C++ runtime the programs and libraries need; our own
# libraries come with the package, and a shlibs file says so to packages built against them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# aldlview plot draws through gnuplot, a program it starts rather than a library it links.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS gnuplot-nox)
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/WindowsRelease.cmake)
else()
    include(${CMAKE_CURRENT_LIST_DIR}/DebianCopyright.cmake)
endif()
include(CPack)
