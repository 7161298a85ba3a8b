# SPDX-License-Identifier: MIT
# Who the project is, in one place. A release sets these once; today they
# are placeholders on example hosts (README, "The project's identity").
# They are configured into the AppStream metadata and the desktop entry's
# name, the man pages and the programs' --version; scripts/identity writes
# them into debian/, whose files dpkg reads before CMake runs.
set(NOCTURO_APP_ID "org.example.nocturo" CACHE STRING
    "AppStream id, the homepage's domain reversed; names the metainfo and desktop files")
set(NOCTURO_HOMEPAGE "https://nocturo.example.org/" CACHE STRING "The project's home page")
set(NOCTURO_SCREENSHOTS "https://nocturo.example.org/screenshots/" CACHE STRING
    "Where the software centre fetches docs/*.png from")
set(NOCTURO_RELEASES "https://nocturo.example.org/releases/" CACHE STRING
    "Where the release tarballs nocturo-VERSION.tar.xz are published")
set(NOCTURO_REPOSITORY "https://git.example.org/nocturo.git" CACHE STRING
    "The source repository, as git clones it")
set(NOCTURO_MAINTAINER "The Nocturo developers <nocturo@example.org>" CACHE STRING
    "Name and address of the packages' maintainer")

# The licence's notice, as GNU programs print it under their version: its
# lines, without the last one's newline.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE NOCTURO_COPYRIGHT REGEX "^Copyright" LIMIT_COUNT 1)
set(notice
    "${NOCTURO_COPYRIGHT}"
    "License MIT: <https://spdx.org/licenses/MIT.html>"
    "This is free software: you are free to change and redistribute it."
    "There is NO WARRANTY, to the extent permitted by law.")
list(JOIN notice "\\n\" \\\n    \"" notice)
set(NOCTURO_LICENCE_NOTICE_LITERAL "\"${notice}\"")
configure_file(${CMAKE_CURRENT_LIST_DIR}/identity.h.in
    ${PROJECT_BINARY_DIR}/identity/nocturo/identity.h @ONLY)
add_library(nocturo_identity INTERFACE)
target_include_directories(nocturo_identity INTERFACE ${PROJECT_BINARY_DIR}/identity)

# One version everywhere: the newest release of the AppStream metadata (the
# software centre's list) and of debian/changelog are the project's.
file(READ ${PROJECT_SOURCE_DIR}/desktop/nocturo.metainfo.xml.in metainfo)
string(REGEX MATCH "<release version=\"([^\"]+)\"" release "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "The newest release in desktop/nocturo.metainfo.xml.in is "
        "'${CMAKE_MATCH_1}', the project's version is ${PROJECT_VERSION}: add it there, newest first.")
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/debian/changelog)
    file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog newest LIMIT_COUNT 1)
    string(REGEX MATCH "^[^ ]+ \\(([^)-]+)" newest "${newest}")
    if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "The newest entry of debian/changelog is '${CMAKE_MATCH_1}', the "
            "project's version is ${PROJECT_VERSION}: add one (dch -v ${PROJECT_VERSION}-1).")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/debian/changelog)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/desktop/nocturo.metainfo.xml.in)
