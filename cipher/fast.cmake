# SPDX-License-Identifier: MIT
# The fast DES paths (des_fast.h) and the key search on them (des_search.h),
# added to nocturo_cipher.
#
# The bitsliced S-box circuits in des_bitslice_sboxes.h come from
# des_bitslice_gen, run once and committed: its search takes some minutes of
# all cores (about 35 minutes of processor time). The tests check the
# circuits on every input, per path.
# To derive them again:
#     cmake --build <build dir> --target nocturo_regenerate_sboxes
# The generator is a host tool, built with every build so it keeps compiling,
# but without sanitizers and always optimised, or the search takes ages.
find_package(Threads REQUIRED)
add_executable(nocturo_des_bitslice_gen ${CMAKE_CURRENT_LIST_DIR}/des_bitslice_gen.cpp)
set_target_properties(nocturo_des_bitslice_gen PROPERTIES
    COMPILE_OPTIONS "" LINK_OPTIONS ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
target_compile_options(nocturo_des_bitslice_gen PRIVATE -O2)
target_include_directories(nocturo_des_bitslice_gen PRIVATE ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(nocturo_des_bitslice_gen PRIVATE nocturo_warnings Threads::Threads)
add_custom_target(nocturo_regenerate_sboxes
    COMMAND nocturo_des_bitslice_gen ${CMAKE_CURRENT_LIST_DIR}/des_bitslice_sboxes.h
    COMMENT "Deriving the bitsliced DES S-box circuits into the source tree")

target_sources(nocturo_cipher PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/des_bitslice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/des_bitslice_sse2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/des_bitslice_avx2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/des_chain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/des_search.cpp)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    # Only des_bitslice_avx2.cpp may use AVX2; it runs after the run-time check.
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/des_bitslice_avx2.cpp
        PROPERTIES COMPILE_OPTIONS "-mavx2")
endif()
# With GCC, let the scheduler interleave independent S-box gates before
# register allocation (the generated circuits come in long dependent runs),
# and stay at -O2 in Release builds: GCC 12's -O3 makes this kernel about
# a third slower (measured on AMD Zen 3, AVX2 and SSE2 paths alike). Options
# appended here come after the build type's, so they win. Other build types
# keep the packager's level (Debian's None, with -O2 or noopt's -O0).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_property(SOURCE
        ${CMAKE_CURRENT_LIST_DIR}/des_bitslice.cpp
        ${CMAKE_CURRENT_LIST_DIR}/des_bitslice_sse2.cpp
        ${CMAKE_CURRENT_LIST_DIR}/des_bitslice_avx2.cpp
        APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:Release>:-O2> -fschedule-insns -fsched-pressure)
endif()
