# SPDX-License-Identifier: MIT
# nocturo_install_man(PAGE): installs the man page PAGE (a file NAME.SECTION
# beside the calling CMakeLists.txt) compressed, as man(1) and Debian want it,
# with the project's settings (cmake/identity.cmake) put in its @NAMES@.
# gzip -n keeps the name and time out of the archive, so a rebuild is
# byte for byte the same.
if(NOT UNIX) # no man(1) to read them
    function(nocturo_install_man page)
    endfunction()
    return()
endif()
find_program(GZIP gzip REQUIRED)

function(nocturo_install_man page)
    string(REGEX MATCH "[1-9]$" section "${page}")
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${page})
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${page} ${source} @ONLY)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
    add_custom_command(
        OUTPUT ${compressed}
        COMMAND ${GZIP} -9 -n -c ${source} > ${compressed}
        DEPENDS ${source}
        COMMENT "Compressing the man page ${page}")
    add_custom_target(man_${page} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
