# KESTOR.COM: the core and platform/dos as 16-bit code in one 64 KB segment,
# linked by GNU ld into a flat .COM image with origin 0x100.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

# -nostdinc leaves only the compiler's own freestanding headers, so a core
# file that reaches for the standard library does not compile. Arguments in
# registers, no frame pointer and a 4-byte stack alignment keep the code and
# the stack small: the door stays resident under a DOS shell.
set(DOS_FLAGS -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -nostdlib -ffunction-sections -fdata-sections
    -fno-threadsafe-statics -fno-stack-protector -mregparm=3 -mpreferred-stack-boundary=2
    -fomit-frame-pointer -nostdinc -isystem ${GCC_INCLUDE} ${WARNINGS})

file(GLOB DOS_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/dos/*.cpp ${CMAKE_SOURCE_DIR}/platform/dos/*.S)

set(COM_SCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/com.ld)
# ld links an ELF file first and objcopy takes the flat image from it: ld
# drops unused functions (--gc-sections) only when its output is ELF, not
# when it writes the binary format itself.
set(CMAKE_CXX_LINK_EXECUTABLE
    "${CMAKE_LINKER} -m elf_i386 -T ${COM_SCRIPT} --oformat elf32-i386 --gc-sections --no-warn-rwx-segments -Map=<TARGET>.map <OBJECTS> -o <TARGET>.elf"
    "${CMAKE_OBJCOPY} -O binary <TARGET>.elf <TARGET>")

# A flat .COM of the sources given, linked by com.ld.
function(add_dos_program target file_name)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${file_name} SUFFIX ""
                        LINK_DEPENDS ${COM_SCRIPT})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${DOS_FLAGS}>
                         $<$<COMPILE_LANGUAGE:ASM>:-m16>)
endfunction()

# The code that only start-up runs (the configuration and the drop-file
# readers) links last: a template that it shares with the rest of the door
# is then kept from a file the door keeps resident, and what com.ld lays
# over the chat's and the shell's saved screens is only start-up's own.
set(START_UP_SOURCES ${CORE_SOURCES})
list(FILTER START_UP_SOURCES INCLUDE REGEX ".*/(dropfiles/[^/]*|run/config)\\.cpp$")
set(RESIDENT_SOURCES ${CORE_SOURCES})
list(FILTER RESIDENT_SOURCES EXCLUDE REGEX ".*/(dropfiles/[^/]*|run/config)\\.cpp$")
add_dos_program(kestor_com KESTOR.COM ${RESIDENT_SOURCES} ${DOS_SOURCES} ${START_UP_SOURCES})
add_dependencies(kestor_com freestanding_check)

# The image, its data and its stack share one segment; the file itself is
# kept well below 48 KB.
add_custom_command(TARGET kestor_com POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:kestor_com> -DLIMIT=49152
          -P ${CMAKE_SOURCE_DIR}/cmake/check_size.cmake)

# KCHECK.COM: the sysop's check of a lock list, the door's own code under a
# main of its own (lock/check), beside the door rather than in it.
set(CHECK_CORE_SOURCES ${CORE_SOURCES})
list(FILTER CHECK_CORE_SOURCES EXCLUDE REGEX ".*/lock/main\\.cpp$")
add_dos_program(kcheck_com KCHECK.COM ${CMAKE_SOURCE_DIR}/lock/check/main.cpp
                ${CHECK_CORE_SOURCES} ${DOS_SOURCES})
add_dependencies(kcheck_com freestanding_check)

# A test program as a flat .COM of its own, built as the door is.
function(add_dos_test_program target file_name)
  add_dos_program(${target} ${file_name} ${ARGN} ${DOS_SOURCES})
endfunction()

# PCHECK.COM: the platform layer on its own (platform/*.cpp and platform/dos)
# with a check program, run under DOSBox by tests/e2e/test_dos_platform.py.
file(GLOB PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.cpp)
add_dos_test_program(pcheck_com PCHECK.COM ${CMAKE_SOURCE_DIR}/tests/dosbox/pcheck.cpp
                     ${PLATFORM_SOURCES})

# RXBURST.COM: the door's start-up, port and key wait under a program that
# reads a whole burst, run under DOSBox by tests/e2e/test_serial.py.
set(HARNESS_CORE_SOURCES ${CORE_SOURCES})
list(FILTER HARNESS_CORE_SOURCES EXCLUDE REGEX ".*/lock/main\\.cpp$")
add_dos_test_program(rxburst_com RXBURST.COM ${CMAKE_SOURCE_DIR}/tests/harness/rxburst.cpp
                     ${HARNESS_CORE_SOURCES})

# Small DOS helpers that the DOSBox tests run around the door.
file(GLOB DOS_TOOLS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/dosbox/*.S)
file(GLOB DOS_TOOL_INCLUDES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/dosbox/*.inc)
foreach(tool ${DOS_TOOLS})
  get_filename_component(name ${tool} NAME_WE)
  string(TOUPPER ${name} upper)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${upper}.COM
    COMMAND ${CMAKE_ASM_COMPILER} -m16 -c ${tool} -o ${CMAKE_BINARY_DIR}/${name}.o
    COMMAND ${CMAKE_LINKER} -m elf_i386 -T ${CMAKE_SOURCE_DIR}/tests/dosbox/tool.ld
            ${CMAKE_BINARY_DIR}/${name}.o -o ${CMAKE_BINARY_DIR}/${upper}.COM
    DEPENDS ${tool} ${DOS_TOOL_INCLUDES} ${CMAKE_SOURCE_DIR}/tests/dosbox/tool.ld)
  list(APPEND TOOL_OUTPUTS ${CMAKE_BINARY_DIR}/${upper}.COM)
endforeach()
add_custom_target(dos_tools ALL DEPENDS ${TOOL_OUTPUTS})
