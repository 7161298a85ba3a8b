# SPDX-License-Identifier: MIT
# Debian packages from the install rules. In a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr, `cpack -G DEB` writes
#   nocturo       the window, its desktop entry, file type, icons, metadata;
#   nocturo-cli   the command-line tool alone, no Qt, for servers.
# An install rule goes to the package named by the install component in force
# where it is written: nocturo-cli in cli/, nocturo everywhere else. The two
# share no file, so either or both can be installed.
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

set(NOCTURO_MAINTAINER "The Nocturo developers <nocturo@example.org>"
    CACHE STRING "Name and address of the packages' maintainer")

get_cmake_property(nocturo_components COMPONENTS)

# Each package carries its copyright and changelog under its own name.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" licence "${licence}")
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " licence "${licence}")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE holders REGEX "^Copyright")
string(REGEX REPLACE "^Copyright (\\(c\\) )?" "" holders "${holders}")
set(doc_dir ${CMAKE_BINARY_DIR}/package-doc)
file(WRITE ${doc_dir}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n"
    "Upstream-Contact: ${NOCTURO_MAINTAINER}\n\n"
    "Files: *\n"
    "Copyright: ${holders}\n"
    "License: Expat\n"
    " ${licence}\n")

set(metainfo ${PROJECT_SOURCE_DIR}/desktop/org.example.nocturo.metainfo.xml)
foreach(component IN LISTS nocturo_components)
    set(changelog ${doc_dir}/${component}/changelog)
    nocturo_changelog(${metainfo} ${component} "${NOCTURO_MAINTAINER}" ${changelog})
    add_custom_command(
        OUTPUT ${changelog}.gz
        COMMAND ${GZIP} -9 -n -c ${changelog} > ${changelog}.gz
        DEPENDS ${changelog}
        COMMENT "Compressing the changelog of ${component}")
    add_custom_target(changelog_${component} ALL DEPENDS ${changelog}.gz)
    install(FILES ${doc_dir}/copyright ${changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component}
        COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nocturo)
set(CPACK_PACKAGE_VENDOR "The Nocturo developers")
set(CPACK_PACKAGE_CONTACT "${NOCTURO_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Through DESTDIR, so that the install rules know they fill a package and
# leave the desktop's caches to the machine it is installed on.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL ${nocturo_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Both descriptions: what Nocturo is, what the package holds, what it is not.
set(about "Nocturo encrypts a file with a password into a .noc container beside it,
and restores a container to the full path recorded inside it. Its
containers are byte for byte those of the Nocturo program for Pocket PC
handhelds.")
set(caution "The cipher is DES and a container carries no integrity check: Nocturo is
for the containers of the handheld, not for new secrets.")
set(synopsis "password file encryption, compatible with the Pocket PC program")

set(CPACK_DEBIAN_NOCTURO_PACKAGE_NAME nocturo)
# The database the check of a restored file's type reads its names from.
set(CPACK_DEBIAN_NOCTURO_PACKAGE_RECOMMENDS "nocturo-cli, shared-mime-info")
set(CPACK_DEBIAN_NOCTURO_DESCRIPTION "${synopsis}
${about}
.
This package holds the desktop program: one small window with Encrypt and
Decrypt buttons, and the .noc file type, so that opening a container from
the file manager restores it.
.
${caution}")

set(CPACK_DEBIAN_NOCTURO-CLI_PACKAGE_NAME nocturo-cli)
set(CPACK_DEBIAN_NOCTURO-CLI_PACKAGE_RECOMMENDS shared-mime-info)
set(CPACK_DEBIAN_NOCTURO-CLI_DESCRIPTION "${synopsis} (CLI)
${about}
.
This package holds nocturo-cli, which runs the same file job from a
terminal or a script, the password from a file or a descriptor. It needs
no graphical desktop.
.
${caution}")

include(CPack)
