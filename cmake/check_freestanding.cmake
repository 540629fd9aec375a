# Fails when a core file includes anything but the freestanding headers, or
# a header of a folder its own folder may not use.
set(allowed "stdint.h" "stddef.h")

# The folder order, a stack from the ground up: a folder's files include
# the headers of their own folder and of the floors below it, never those of
# a folder above or beside it. The folders on one floor stand beside each
# other. door/ is the ground that every subsystem reads; the program's run
# (run/) starts them all, and lock/ is the program.
set(floors
  platform
  door
  "multitask screen dropfiles"
  serial
  control
  run
  lock
  lock/check)
set(below "")
foreach(floor IN LISTS floors)
  string(REPLACE " " ";" beside "${floor}")
  foreach(dir IN LISTS beside)
    set(uses_${dir} "${below}")
  endforeach()
  list(APPEND below ${beside})
endforeach()
# platform/dos implements the interface of platform/: it includes that
# alone, and no floor of the stack includes it.
set(uses_platform/dos platform)

# CORE_DIRS: the subsystem folders as CMakeLists.txt lists them, joined by
# commas.
string(REPLACE "," ";" core_dirs "${CORE_DIRS}")
set(patterns ${SOURCE_DIR}/platform/dos/*)
foreach(dir ${core_dirs})
  list(APPEND patterns ${SOURCE_DIR}/${dir}/*)
endforeach()
file(GLOB_RECURSE files ${patterns})
# platform/ itself but not platform/host, which a recursive glob would reach.
file(GLOB platform_files ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp)
list(APPEND files ${platform_files})
set(bad "")
set(upward "")
foreach(f ${files})
  file(RELATIVE_PATH name ${SOURCE_DIR} ${f})
  get_filename_component(folder ${name} DIRECTORY)
  if(NOT DEFINED uses_${folder})
    string(APPEND upward "\n  ${name}: its folder ${folder}/ is not in the folder order")
  endif()
  set(uses ${uses_${folder}})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
      list(FIND allowed "${CMAKE_MATCH_1}" at)
      if(at EQUAL -1)
        string(APPEND bad "\n  ${name}: <${CMAKE_MATCH_1}>")
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
      get_filename_component(target ${CMAKE_MATCH_1} DIRECTORY)
      list(FIND uses "${target}" at)
      if(NOT target STREQUAL folder AND at EQUAL -1)
        string(APPEND upward "\n  ${name}: \"${CMAKE_MATCH_1}\"")
      endif()
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "The core must compile freestanding; these includes break that:${bad}")
endif()
if(upward)
  message(FATAL_ERROR "These includes break the folder order (cmake/check_freestanding.cmake):${upward}")
endif()
