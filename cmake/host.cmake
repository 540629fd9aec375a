# kestor for Linux: the core on the emulated PC of platform/host, the unit
# tests, the end-to-end tests and the benchmarks.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)

file(GLOB HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host/*.cpp)
list(FILTER HOST_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")

add_library(kestor_host STATIC ${CORE_SOURCES} ${HOST_SOURCES})
target_include_directories(kestor_host PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(kestor_host PRIVATE ${WARNINGS})
target_link_libraries(kestor_host PUBLIC PkgConfig::NCURSESW)
add_dependencies(kestor_host freestanding_check)

add_executable(kestor ${CMAKE_SOURCE_DIR}/platform/host/main.cpp)
target_compile_options(kestor PRIVATE ${WARNINGS})
target_link_libraries(kestor PRIVATE kestor_host)

enable_testing()
include(GoogleTest)

file(GLOB UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(kestor_tests ${UNIT_TESTS})
target_compile_options(kestor_tests PRIVATE ${WARNINGS})
target_link_libraries(kestor_tests PRIVATE kestor_host GTest::gtest GTest::gtest_main)
gtest_discover_tests(kestor_tests DISCOVERY_TIMEOUT 60)

# End-to-end tests: the real programs, the host one directly, the DOS one
# under DOSBox. Each script is one CTest test.
set(KESTOR_DOS_DIR ${CMAKE_SOURCE_DIR}/build/dos CACHE PATH "Where the dos build put KESTOR.COM")
file(GLOB E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/test_*.py)
foreach(script ${E2E_TESTS})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME e2e_${name} COMMAND python3 ${script})
  set_tests_properties(e2e_${name} PROPERTIES
    ENVIRONMENT "KESTOR_BIN=$<TARGET_FILE:kestor>;KESTOR_DOS_DIR=${KESTOR_DOS_DIR}"
    TIMEOUT 600)
endforeach()

if(benchmark_FOUND)
  file(GLOB BENCHES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  if(BENCHES)
    add_executable(kestor_bench ${BENCHES})
    target_link_libraries(kestor_bench PRIVATE kestor_host benchmark::benchmark)
  endif()
endif()
