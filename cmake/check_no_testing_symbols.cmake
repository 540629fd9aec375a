# Fails when the Linux program carries anything of the testing library: no
# symbol that the library's objects define may be defined in the program,
# apart from the functions of the surroundings, which the program's own
# process.cpp defines under the same names; and no source file of the
# program may name the testing library (its header, or namespace HostTest).
#
#   cmake -DNM=nm -DPROGRAM=kestor -DTESTING_OBJECTS=a.o;b.o
#         -DPROCESS_OBJECTS=process.o -DSOURCE_DIR=. -P check_no_testing_symbols.cmake

cmake_minimum_required(VERSION 3.20)

# The demangled names of the code and data that the files define, of the
# nm types that the pattern matches.
function(defined_symbols out types)
  set(names)
  foreach(file ${ARGN})
    execute_process(COMMAND ${NM} -C --defined-only ${file}
                    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${NM} could not read ${file}")
    endif()
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line ${lines})
      if(line MATCHES "^[0-9a-f]* ${types} (.+)$")
        list(APPEND names "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" TESTING_OBJECTS "${TESTING_OBJECTS}")
string(REPLACE "," ";" PROCESS_OBJECTS "${PROCESS_OBJECTS}")
# Global definitions only: weak ones, such as template instances, and local
# ones may be anybody's. The testing library keeps its own local ones in
# namespace HostTest too, which the program must not name at all.
defined_symbols(testing "[TDBR]" ${TESTING_OBJECTS})
defined_symbols(surroundings "[TDBR]" ${PROCESS_OBJECTS})
defined_symbols(program "[A-Za-z]" ${PROGRAM})
if(NOT testing)
  message(FATAL_ERROR "no symbols read from the testing library")
endif()

set(found)
foreach(name ${testing})
  if(NOT name IN_LIST surroundings AND name IN_LIST program)
    list(APPEND found "${name}")
  endif()
endforeach()
foreach(name ${program})
  if(name MATCHES "HostTest::")
    list(APPEND found "${name}")
  endif()
endforeach()
if(found)
  list(REMOVE_DUPLICATES found)
  string(REPLACE ";" "\n  " found "${found}")
  message(FATAL_ERROR "the program carries the testing library's\n  ${found}")
endif()
# The program's sources: the core, platform/ and platform/host without its
# testing/ folder.
file(GLOB_RECURSE sources ${SOURCE_DIR}/lock/* ${SOURCE_DIR}/run/* ${SOURCE_DIR}/door/*
     ${SOURCE_DIR}/dropfiles/* ${SOURCE_DIR}/serial/* ${SOURCE_DIR}/screen/*
     ${SOURCE_DIR}/control/* ${SOURCE_DIR}/multitask/* ${SOURCE_DIR}/platform/*)
set(naming)
foreach(source ${sources})
  if(source MATCHES "/platform/host/testing/" OR source MATCHES "/platform/dos/")
    continue()
  endif()
  file(STRINGS ${source} lines REGEX "HostTest::|#[ \t]*include[ \t]*\"platform/host/testing/")
  if(lines)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    list(APPEND naming "${name}")
  endif()
endforeach()
if(naming)
  string(REPLACE ";" "\n  " naming "${naming}")
  message(FATAL_ERROR "the program's sources name the testing library:\n  ${naming}")
endif()

list(LENGTH testing count)
message(STATUS "none of the testing library's ${count} symbols is in ${PROGRAM}")
