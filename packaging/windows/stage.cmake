# SPDX-License-Identifier: MIT
# Fills STAGE with what a Windows user gets: the programs stripped of their
# symbols and debugging sections, the help page, the README and the licence
# with Windows' line ends, and the tree of shared data beside the programs
# (BIN/share) when the build has one.
# A release's programs are signed too, by SIGN, a command that signs the
# file after it in place.
#   cmake -DSTAGE=dir -DBIN=dir -DSTRIP=tool -DPROGRAMS="a.exe;b.exe"
#         -DREADME=file -DLICENSE=file [-DSIGN=command] -P stage.cmake
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
separate_arguments(sign UNIX_COMMAND "${SIGN}")
foreach(program IN LISTS PROGRAMS)
    execute_process(COMMAND ${STRIP} --strip-all -o ${STAGE}/${program} ${BIN}/${program}
        COMMAND_ERROR_IS_FATAL ANY)
    if(sign)
        execute_process(COMMAND ${sign} ${STAGE}/${program} COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
file(COPY ${BIN}/Nocturo.htm DESTINATION ${STAGE})
# Notepad before Windows 10 shows a file of bare line feeds as one line.
foreach(pair "${README}|README.txt" "${LICENSE}|LICENSE.txt")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    file(READ ${from} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${STAGE}/${to} "${text}")
endforeach()
if(IS_DIRECTORY ${BIN}/share)
    file(COPY ${BIN}/share DESTINATION ${STAGE})
endif()
