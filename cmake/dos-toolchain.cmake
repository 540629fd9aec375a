# The machine's own g++ and GNU ld, making 16-bit real-mode code for a flat
# MS-DOS .COM program.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_LINKER ld)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(KESTOR_TARGET "dos" CACHE STRING "host or dos" FORCE)
