# SPDX-License-Identifier: MIT
# The same programs whatever folders they are built in: file names in the
# debug information (and so the build id) and in __FILE__ are written
# relative to the source folder and the build folder. GCC tries the map
# given last first, so a build folder inside the source tree is still
# mapped as the build folder; both come after the packager's own flags.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(
        "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
        "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
endif()
