# SPDX-License-Identifier: MIT
# nocturo_version_resource(TARGET DESCRIPTION): gives the Windows program
# TARGET the version information Explorer shows in its properties, from the
# one template both programs share: the project's version, DESCRIPTION, and
# TARGET.exe as its original file name.
if(NOT WIN32) # only Windows programs carry it
    function(nocturo_version_resource target description)
    endfunction()
    return()
endif()
enable_language(RC)

function(nocturo_version_resource target description)
    set(NOCTURO_FILE_DESCRIPTION "${description}")
    set(NOCTURO_INTERNAL_NAME "${target}")
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${script} @ONLY)
    target_sources(${target} PRIVATE ${script})
endfunction()
