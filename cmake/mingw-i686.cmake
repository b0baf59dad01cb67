# Cross build for 32-bit Windows with mingw-w64, the target the library was
# made for. Tests and hosts run under Wine.
#   cmake -S . -B build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The -posix thread variant: std::thread and std::mutex need it.
set(TABRIX_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TABRIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TABRIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TABRIX_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${TABRIX_MINGW_TRIPLET}-dlltool)

# Kept from the command line too: a host built against an installed tree
# adds that prefix here.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TABRIX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Link the compiler's runtime in, so that no mingw DLL has to be found next
# to a binary, under Wine or on a host's machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

find_program(TABRIX_WINE wine)
if(TABRIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TABRIX_WINE})
endif()

# Nothing of GMime, the command-line tools' libraries or the benchmark
# library exists for this target; the tests use the MIME test double.
set(TABRIX_BUILD_QUORVIN OFF CACHE BOOL "Build the MIME library (needs GMime 3)")
set(TABRIX_BUILD_TOOLS OFF CACHE BOOL "Build the command-line tools")
set(TABRIX_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks")
set(TABRIX_BUILD_FUZZ OFF CACHE BOOL "Build the libFuzzer targets (clang)")

# GoogleTest has no mingw build in Debian: build it from its sources right
# after project(tabrix).
set(CMAKE_PROJECT_tabrix_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-googletest.cmake)
