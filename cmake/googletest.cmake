# SPDX-License-Identifier: MIT
# GoogleTest for the test programs: the host's package for a native build;
# for a cross build, Debian's googletest source compiled with the cross
# toolchain, since no package ships it built for the target.
if(CMAKE_CROSSCOMPILING)
    set(NOCTURO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")
    if(NOT EXISTS ${NOCTURO_GTEST_SOURCE}/CMakeLists.txt)
        message(FATAL_ERROR "No GoogleTest sources in ${NOCTURO_GTEST_SOURCE} (Debian: googletest)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    # SYSTEM: our warnings-as-errors do not reach into its headers.
    add_subdirectory(${NOCTURO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
    find_package(GTest REQUIRED)
endif()
