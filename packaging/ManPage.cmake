# Writes marvoli-dump's man page from its --help, so that the page says what
# the program does: the usage line becomes the synopsis, the first paragraph
# the description, each option an entry; the sections of EXTRA (roff) follow.
#   cmake -DTOOL=path/to/marvoli-dump -DEXTRA=file.roff -DOUT=marvoli-dump.1 -DVERSION=1.0 -P ManPage.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${TOOL}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} --help failed: ${status}")
endif()

# roff: a backslash is written \e, a minus sign \-; list items split at ";".
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REPLACE ";" "\\;" help "${help}")
string(REPLACE "\n" ";" lines "${help}")

set(synopsis "")
set(description "")
set(entries "")
set(section usage)
foreach(line IN LISTS lines)
    if(section STREQUAL "usage")
        string(REGEX REPLACE "^Usage: ([^ ]+) (.*)$" "\\\\fB\\1\\\\fR \\2" synopsis "${line}")
        set(section description)
    elseif(line MATCHES "^(Options|Arguments):$")
        set(section entries)
    elseif(section STREQUAL "description")
        if(NOT line STREQUAL "")
            string(APPEND description "${line}\n")
        endif()
    elseif(line MATCHES "^  ([^ ].*[^ ])   *([^ ].*)$")
        # "  --baud <RATE>   Line rate ...": a term and the start of its text.
        set(text "${CMAKE_MATCH_2}")
        string(REGEX REPLACE "<([^>]+)>" "\\\\fI\\1\\\\fR" term "${CMAKE_MATCH_1}")
        string(APPEND entries ".TP\n\\fB${term}\\fR\n${text}\n")
    elseif(line MATCHES "^   +([^ ].*)$")
        string(APPEND entries "${CMAKE_MATCH_1}\n")
    endif()
endforeach()
string(REGEX REPLACE "\\[options\\]" "[\\\\fIoptions\\\\fR]" synopsis "${synopsis}")

file(READ "${EXTRA}" extra)
file(WRITE "${OUT}" ".TH MARVOLI-DUMP 1 \"\" \"Marvoli Terminal ${VERSION}\" \"User Commands\"
.SH NAME
marvoli-dump \\- dump a disk drive's memory through its serial service console
.SH SYNOPSIS
${synopsis}
.SH DESCRIPTION
${description}.SH OPTIONS
${entries}${extra}")
