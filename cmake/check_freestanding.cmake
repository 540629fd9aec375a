# Fails when a core file includes anything but the freestanding headers.
set(allowed "stdint.h" "stddef.h")
file(GLOB_RECURSE files
  ${SOURCE_DIR}/lock/* ${SOURCE_DIR}/door/* ${SOURCE_DIR}/dropfiles/*
  ${SOURCE_DIR}/serial/* ${SOURCE_DIR}/screen/* ${SOURCE_DIR}/control/*
  ${SOURCE_DIR}/multitask/* ${SOURCE_DIR}/platform/dos/*)
# platform/ itself but not platform/host, which a recursive glob would reach.
file(GLOB platform_files ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp)
list(APPEND files ${platform_files})
set(bad "")
foreach(f ${files})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*" "\\1" header "${line}")
    list(FIND allowed "${header}" at)
    if(at EQUAL -1)
      string(APPEND bad "\n  ${f}: <${header}>")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "The core must compile freestanding; these includes break that:${bad}")
endif()
