# cmake -DHELP2MAN=... -DPROGRAM=... -DOUTPUT=... [-DINCLUDE=...] [-DVERSION_TEXT=...]
#   -P ManPage.cmake
#
# Writes the man page of PROGRAM with help2man: the program's own --help, one section per
# sub-command made from that command's --help, and the hand-written sections of INCLUDE.
# VERSION_TEXT stands in for the output of a program without --version.
cmake_minimum_required(VERSION 3.25)

get_filename_component(dir "${PROGRAM}" DIRECTORY)
get_filename_component(name "${PROGRAM}" NAME)
# help2man runs the program through the shell: from its own folder the command is one safe word.
set(exe "./${name}")

execute_process(COMMAND "${exe}" --help WORKING_DIRECTORY "${dir}"
  OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${name} --help failed (${rc})")
endif()
set(options --no-info --section=1 "--manual=User Commands")
execute_process(COMMAND "${exe}" --version WORKING_DIRECTORY "${dir}"
  OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  list(APPEND options "--version-string=${VERSION_TEXT}")
endif()


# Sub-commands: the lines of "Available Commands:" up to the first empty line, but `help`.
set(commands)
string(FIND "${help}" "\nAvailable Commands:\n" at)
if(at GREATER -1)
  string(SUBSTRING "${help}" ${at} -1 rest)
  string(REGEX REPLACE "^\nAvailable Commands:\n" "" rest "${rest}")
  string(REGEX REPLACE "\n\n.*" "" rest "${rest}")
  string(REPLACE "\n" ";" lines "${rest}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([A-Za-z0-9_-]+) ")
      if(NOT CMAKE_MATCH_1 STREQUAL "help")
        list(APPEND commands "${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
endif()

set(work "${OUTPUT}.parts")
file(MAKE_DIRECTORY "${work}")
set(generated "")
foreach(cmd IN LISTS commands)
  execute_process(
    COMMAND "${HELP2MAN}" ${options} "--help-option=${cmd} --help" "--output=${work}/${cmd}.1"
            "${exe}"
    WORKING_DIRECTORY "${dir}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "help2man failed on ${name} ${cmd} (${rc})")
  endif()
  file(READ "${work}/${cmd}.1" page)
  string(FIND "${page}" "\n.SH DESCRIPTION\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "help2man wrote no DESCRIPTION for ${name} ${cmd}")
  endif()
  math(EXPR at "${at} + 17")
  string(SUBSTRING "${page}" ${at} -1 body)
  string(APPEND generated "[COMMAND ${cmd}]\n${body}\n")
endforeach()
set(includes)
if(generated)
  file(WRITE "${work}/commands.h2m" "${generated}")
  list(APPEND includes "--include=${work}/commands.h2m")
endif()
if(INCLUDE)
  list(APPEND includes "--include=${INCLUDE}")
else()
  # Without a NAME of our own, the first line of the help: the short description.
  string(REGEX MATCH "^[^\n]*" summary "${help}")
  list(APPEND includes "--name=${summary}")
endif()
execute_process(
  COMMAND "${HELP2MAN}" ${options} ${includes} "--output=${OUTPUT}.new" "${exe}"
  WORKING_DIRECTORY "${dir}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${name} (${rc})")
endif()

# help2man sets a long flag in bold only up to the first dot: --staking.total_supply would
# show as "--staking" in bold and ".total_supply" plain.
file(READ "${OUTPUT}.new" page)
string(REGEX REPLACE "\\\\fB(\\\\-\\\\-[A-Za-z0-9_]+(\\\\-[A-Za-z0-9_]+)*)\\\\fR((\\.[A-Za-z0-9_]+)+)"
  "\\\\fB\\1\\3\\\\fR" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
file(REMOVE_RECURSE "${work}" "${OUTPUT}.new")
