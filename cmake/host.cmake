# kestor for Linux: the core on the emulated PC of platform/host, the unit
# tests, the end-to-end tests and the benchmarks.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)

# Debian's own interpreter, which has the Debian packages the tests use
# (python3-pyte), whatever other python3 comes first on the PATH.
find_program(E2E_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT E2E_PYTHON)
  set(E2E_PYTHON python3)
endif()

# Link-time optimisation lets the emulated PC's port accesses, a call
# through several small files each, fold into the door's code as on the
# real machine; the serial path's throughput depends on it. The clang
# fuzzing build goes without.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
endif()

# The run-time: the core on the emulated PC, without its surroundings
# (platform/host/surroundings.h). The program links the process's
# surroundings, everything that tests links the testing library's; both are
# object libraries, so that their definitions always go in.
file(GLOB HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host/*.cpp)
list(FILTER HOST_SOURCES EXCLUDE REGEX ".*/(main|process)\\.cpp$")

add_library(kestor_host STATIC ${CORE_SOURCES} ${HOST_SOURCES})
target_include_directories(kestor_host PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(kestor_host PRIVATE ${WARNINGS})
# The console loads ncursesw when it starts (platform/host/console.cpp): its
# headers, not a link.
target_include_directories(kestor_host PUBLIC ${NCURSESW_INCLUDE_DIRS})
target_compile_options(kestor_host PUBLIC ${NCURSESW_CFLAGS_OTHER})
target_link_libraries(kestor_host PUBLIC ${CMAKE_DL_LIBS})
add_dependencies(kestor_host freestanding_check)

add_library(kestor_process OBJECT ${CMAKE_SOURCE_DIR}/platform/host/process.cpp)
target_compile_options(kestor_process PRIVATE ${WARNINGS})
target_link_libraries(kestor_process PUBLIC kestor_host)

file(GLOB TESTING_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host/testing/*.cpp)
add_library(kestor_testing OBJECT ${TESTING_SOURCES})
target_compile_options(kestor_testing PRIVATE ${WARNINGS})
target_link_libraries(kestor_testing PUBLIC kestor_host)

# --help prints the tables the manuals share, rendered into a header.
set(USAGE_HEADER ${CMAKE_BINARY_DIR}/generated/usage_text.h)
file(GLOB MANUAL_TABLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/package/manual/*.py)
add_custom_command(OUTPUT ${USAGE_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${E2E_PYTHON} ${CMAKE_SOURCE_DIR}/package/manual/render.py help ${USAGE_HEADER}
  DEPENDS ${MANUAL_TABLES}
  COMMENT "Writing the --help text")
add_executable(kestor ${CMAKE_SOURCE_DIR}/platform/host/main.cpp ${USAGE_HEADER})
target_include_directories(kestor PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_compile_options(kestor PRIVATE ${WARNINGS})
target_link_libraries(kestor PRIVATE kestor_process kestor_host)
# A door starts for every caller, and most of its start went to the loader
# mapping and binding shared libraries: the C++ run-time is linked in, so
# that the C library is the only one loaded at the start, and ncursesw (which
# Debian forbids embedding) only where a terminal console starts.
target_link_options(kestor PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed)

# The same burst-reading program as RXBURST.COM, on the emulated PC; its own
# ProgramMain takes the place of the lock check's in the library.
add_executable(kestor_rxburst ${CMAKE_SOURCE_DIR}/tests/harness/rxburst.cpp
                              ${CMAKE_SOURCE_DIR}/platform/host/main.cpp ${USAGE_HEADER})
target_include_directories(kestor_rxburst PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_compile_options(kestor_rxburst PRIVATE ${WARNINGS})
target_link_libraries(kestor_rxburst PRIVATE kestor_process kestor_host)

# A port with nothing attached, preloaded into kestor by the end-to-end
# tests of a terminal line (tests/harness/dead_port.cpp).
add_library(kestor_dead_port SHARED ${CMAKE_SOURCE_DIR}/tests/harness/dead_port.cpp)
target_compile_options(kestor_dead_port PRIVATE ${WARNINGS})
target_link_libraries(kestor_dead_port PRIVATE ${CMAKE_DL_LIBS})

enable_testing()
include(GoogleTest)

# The program carries no test mode and no test hooks: nothing of the
# testing library is linked into it, and no source of the program names
# the testing library (the tests' views of the chips and their resets live
# in it, not in the program's files).
add_test(NAME build_program_without_testing_library
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DPROGRAM=$<TARGET_FILE:kestor>
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          "-DTESTING_OBJECTS=$<JOIN:$<TARGET_OBJECTS:kestor_testing>,,>"
          "-DPROCESS_OBJECTS=$<JOIN:$<TARGET_OBJECTS:kestor_process>,,>"
          -P ${CMAKE_SOURCE_DIR}/cmake/check_no_testing_symbols.cmake)

file(GLOB UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(kestor_tests ${UNIT_TESTS})
target_compile_options(kestor_tests PRIVATE ${WARNINGS})
target_link_libraries(kestor_tests PRIVATE kestor_testing kestor_host GTest::gtest GTest::gtest_main)
gtest_discover_tests(kestor_tests DISCOVERY_TIMEOUT 60)

# End-to-end tests: the real programs, the host one directly, the DOS one
# under DOSBox. Each script is one CTest test.
# The dos build beside this one (the Makefile's build/dos next to build/host)
# unless KESTOR_DOS_DIR names another.
get_filename_component(DOS_BUILD_BESIDE ${CMAKE_BINARY_DIR}/../dos ABSOLUTE)
set(KESTOR_DOS_DIR ${DOS_BUILD_BESIDE} CACHE PATH "Where the dos build put KESTOR.COM")
file(GLOB E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/test_*.py)
foreach(script ${E2E_TESTS})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME e2e_${name} COMMAND ${E2E_PYTHON} ${script})
  set_tests_properties(e2e_${name} PROPERTIES
    ENVIRONMENT "KESTOR_BIN=$<TARGET_FILE:kestor>;KESTOR_DOS_DIR=${KESTOR_DOS_DIR}"
    TIMEOUT 600)
endforeach()

# The benchmarks measure the local ANSI rendering against libvterm's.
pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
if(benchmark_FOUND AND VTERM_FOUND)
  file(GLOB BENCHES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  if(BENCHES)
    add_executable(kestor_bench ${BENCHES})
    target_compile_options(kestor_bench PRIVATE ${WARNINGS})
    target_link_libraries(kestor_bench PRIVATE kestor_testing kestor_host benchmark::benchmark
                          PkgConfig::VTERM)
    # The local rendering's final screens against libvterm's on each kind
    # of generated art, untimed.
    add_test(NAME bench_ansi_screens COMMAND kestor_bench --benchmark_filter=ScreensAgree)
  endif()
else()
  message(STATUS "Benchmarks not built: they need libbenchmark-dev and libvterm-dev")
endif()

# The fuzz targets, each with its seed corpus in fuzz/corpus/<target> and
# the longest input it takes; the chat's comes last. The ANSI and chat
# fuzzers take a dictionary of escape sequences, which they are slow to
# assemble from single bytes (without it the chat's fuzzer ran a minute
# without forming a cursor move).
set(FUZZ_TARGETS dropfile config lock telnet ansi chat)
set(FUZZ_MAX_LEN_dropfile 4096)
set(FUZZ_MAX_LEN_config 4096)
set(FUZZ_MAX_LEN_lock 4096)
set(FUZZ_MAX_LEN_telnet 1024)
set(FUZZ_MAX_LEN_ansi 300)
set(FUZZ_MAX_LEN_chat 512)
set(FUZZ_DICT_ansi ${CMAKE_SOURCE_DIR}/fuzz/ansi.dict)
set(FUZZ_DICT_chat ${CMAKE_SOURCE_DIR}/fuzz/ansi.dict)

# Each target's committed corpus, crash inputs included, replayed without
# libFuzzer by every host build.
foreach(target ${FUZZ_TARGETS})
  add_executable(${target}_replay ${CMAKE_SOURCE_DIR}/fuzz/${target}_fuzz.cpp
                                  ${CMAKE_SOURCE_DIR}/fuzz/support.cpp
                                  ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_compile_options(${target}_replay PRIVATE ${WARNINGS})
  target_link_libraries(${target}_replay PRIVATE kestor_testing kestor_host)
  add_test(NAME fuzz_corpus_replay_${target}
           COMMAND ${target}_replay ${CMAKE_SOURCE_DIR}/fuzz/corpus/${target})
endforeach()

# The libFuzzer targets, in a configure of their own with clang
# (CC=clang CXX=clang++ cmake -B build/fuzz -DKESTOR_FUZZ=ON): the library is
# instrumented for coverage, ASan and UBSan, and CTest runs each fuzzer in
# turn (fuzz_run_<target>) over its seed corpus, the total time shared
# between them. New inputs go to a scratch directory; a crash input found
# belongs in the target's corpus as a regression input. By hand, from any
# directory and with workers: build/fuzz/lock_fuzz -jobs=4 -workers=4
# new-inputs fuzz/corpus/lock.
option(KESTOR_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(KESTOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KESTOR_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  set(FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)
  foreach(library kestor_host kestor_testing)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link ${FUZZ_SANITIZERS})
  endforeach()
  target_link_options(kestor_host INTERFACE ${FUZZ_SANITIZERS})
  set(KESTOR_FUZZ_SECONDS 60 CACHE STRING "How long the CTest fuzz runs last together")
  list(LENGTH FUZZ_TARGETS targets)
  math(EXPR seconds "(${KESTOR_FUZZ_SECONDS} + ${targets} - 1) / ${targets}")
  # The corpus and the run's directories by absolute path, wherever CTest
  # runs the test.
  foreach(target ${FUZZ_TARGETS})
    add_executable(${target}_fuzz ${CMAKE_SOURCE_DIR}/fuzz/${target}_fuzz.cpp
                                  ${CMAKE_SOURCE_DIR}/fuzz/support.cpp)
    target_compile_options(${target}_fuzz PRIVATE ${WARNINGS} -fsanitize=fuzzer ${FUZZ_SANITIZERS})
    target_link_options(${target}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target}_fuzz PRIVATE kestor_testing kestor_host)
    set(dict "")
    if(FUZZ_DICT_${target})
      set(dict "-dict=${FUZZ_DICT_${target}}")
    endif()
    add_test(NAME fuzz_run_${target}
      COMMAND sh -c "rm -rf \"$2\" && mkdir -p \"$2/scratch\" \"$2/artifacts\" && exec \"$0\" \
-max_total_time=${seconds} -runs=5000000 -max_len=${FUZZ_MAX_LEN_${target}} -timeout=10 \
-rss_limit_mb=2048 -print_final_stats=1 ${dict} -artifact_prefix=\"$2/artifacts/\" \"$2/scratch\" \"$1\""
              $<TARGET_FILE:${target}_fuzz> ${CMAKE_SOURCE_DIR}/fuzz/corpus/${target}
              ${CMAKE_BINARY_DIR}/fuzz-run/${target})
    set_tests_properties(fuzz_run_${target} PROPERTIES TIMEOUT 600)
  endforeach()
endif()
include(cmake/package.cmake)
