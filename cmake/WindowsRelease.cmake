# The Windows release: `cpack -G ZIP` in the 32-bit build makes kurto-<version>-win32.zip, one
# folder holding kurto.exe, argsift.dll, tethra.dll (Windows finds a program's DLLs beside it;
# the runtimes are linked in) and the README. Only the "release" component goes in: headers,
# import libraries and package files are for developers, not for the laptop in the car.
install(PROGRAMS $<TARGET_FILE:kurto> DESTINATION . COMPONENT release)
install(FILES $<TARGET_FILE:argsift> $<TARGET_FILE:tethra> ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION . COMPONENT release)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
else()
    set(CPACK_SYSTEM_NAME win64)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX "")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};release;/")
