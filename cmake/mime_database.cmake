# SPDX-License-Identifier: MIT
# The shared MIME-info database a Windows build ships in bin/share/mime,
# where its programs look for it beside themselves. It is compiled here from
# shared-mime-info's own source, so it holds that package's types alone,
# whatever else this machine has installed, and the source it came from
# ships with it, as its licence (GPL-2.0-or-later) asks, beside the notice
# and the licence's text.
#   cmake -DSOURCE=freedesktop.org.xml -DNOTICE=copyright -DLICENCE=GPL-2
#         -DUPDATE=update-mime-database -DWORK=dir -DOUTPUT=bin/share/mime
#         -P mime_database.cmake
foreach(variable SOURCE NOTICE LICENCE UPDATE WORK OUTPUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "mime_database.cmake: ${variable} is not set")
    endif()
endforeach()

# update-mime-database writes every file of the database beside the
# packages/ folder it reads.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/mime/packages)
file(COPY_FILE ${SOURCE} ${WORK}/mime/packages/freedesktop.org.xml)
# The folder in the data path, or the tool says that nobody will find it.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_DIRS=${WORK} XDG_DATA_HOME=${WORK}
        ${UPDATE} ${WORK}/mime
    RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "update-mime-database failed (${result}): ${said}")
endif()

# What the programs read (plat::MimeDatabaseTypes): the compiled globs,
# aliases, subclasses and magic, and each type's description; and the source.
file(REMOVE_RECURSE ${OUTPUT})
file(COPY ${WORK}/mime/ DESTINATION ${OUTPUT} FILES_MATCHING
    PATTERN "globs2" PATTERN "aliases" PATTERN "subclasses" PATTERN "magic" PATTERN "*.xml")
file(COPY_FILE ${NOTICE} ${OUTPUT}/copyright.txt)
file(COPY_FILE ${LICENCE} ${OUTPUT}/GPL-2.txt)
file(REMOVE_RECURSE ${WORK})
