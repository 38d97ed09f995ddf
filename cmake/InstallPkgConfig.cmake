# SPDX-License-Identifier: MIT
# Run by `cmake --install` (and cpack) for each library: writes <pc_name>.pc for the prefix the
# install goes to and installs it in <libdir>/pkgconfig. The caller sets pc_name,
# pc_description, pc_version, pc_libdir and pc_includedir (as GNUInstallDirs gave them, relative
# to the prefix or absolute) and pc_scratch, where the file is written first.
set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
foreach(dir libdir includedir)
    if(IS_ABSOLUTE "${pc_${dir}}")
        set(pc_${dir}_value "${pc_${dir}}")
        set(pc_${dir}_full "${pc_${dir}}")
    else()
        set(pc_${dir}_value "\${prefix}/${pc_${dir}}")
        set(pc_${dir}_full "${CMAKE_INSTALL_PREFIX}/${pc_${dir}}")
    endif()
endforeach()
configure_file("${CMAKE_CURRENT_LIST_DIR}/library.pc.in" "${pc_scratch}" @ONLY)
file(INSTALL DESTINATION "${pc_libdir_full}/pkgconfig" TYPE FILE FILES "${pc_scratch}")
