# The fast DES paths (des_fast.h), added to nocturo_cipher.
#
# The bitsliced S-box circuits are derived at build time by des_bitslice_gen
# from the S-box tables. The generator is a host tool: it gets no sanitizers
# (its own output is checked on all inputs before it is written, and again
# by the tests) and is always optimised, or the search would take minutes.
find_package(Threads REQUIRED)
add_executable(nocturo_des_bitslice_gen ${CMAKE_CURRENT_LIST_DIR}/des_bitslice_gen.cpp)
set_target_properties(nocturo_des_bitslice_gen PROPERTIES
    COMPILE_OPTIONS "" LINK_OPTIONS ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
target_compile_options(nocturo_des_bitslice_gen PRIVATE -O2)
target_link_libraries(nocturo_des_bitslice_gen PRIVATE nocturo_warnings Threads::Threads)

set(nocturo_sboxes ${CMAKE_CURRENT_BINARY_DIR}/des_bitslice_sboxes.h)
add_custom_command(
    OUTPUT ${nocturo_sboxes}
    COMMAND nocturo_des_bitslice_gen ${nocturo_sboxes}
    DEPENDS nocturo_des_bitslice_gen
    COMMENT "Deriving the bitsliced DES S-box circuits")

target_sources(nocturo_cipher PRIVATE
    ${nocturo_sboxes}
    ${CMAKE_CURRENT_LIST_DIR}/des_bitslice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/des_bitslice_sse2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/des_bitslice_avx2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/des_chain.cpp)
target_include_directories(nocturo_cipher PRIVATE ${CMAKE_CURRENT_BINARY_DIR})

# Only des_bitslice_avx2.cpp may use AVX2; it runs after the run-time check.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/des_bitslice_avx2.cpp
        PROPERTIES COMPILE_OPTIONS "-mavx2")
endif()
