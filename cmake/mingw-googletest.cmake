# GoogleTest for the mingw target, built from Debian's sources, under the
# names find_package(GTest) gives on the build machine.
# Runs right after project(tabrix), before the project's options exist.
if(TARGET GTest::gtest OR (DEFINED TABRIX_BUILD_TESTS AND NOT TABRIX_BUILD_TESTS))
  return()
endif()
set(TABRIX_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${TABRIX_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${TABRIX_GOOGLETEST_SOURCE_DIR} (package googletest)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${TABRIX_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
file(STRINGS ${TABRIX_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt _tabrix_gtest_version
  REGEX "GOOGLETEST_VERSION [0-9.]+")
string(REGEX MATCH "[0-9]+[.][0-9.]+" _tabrix_gtest_version "${_tabrix_gtest_version}")

# Not what is under test, and its one big source file is the longest step
# of the Windows build: build it lightly.
foreach(lib gtest gtest_main gmock gmock_main)
  target_compile_options(${lib} PRIVATE -O1 -g0)
endforeach()

# Its own build names the libraries GTest::gtest, GTest::gmock and so on.
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

# find_package(GTest) first looks for a package configuration: point it at
# one that only says the targets above exist.
set(_tabrix_gtest_config ${CMAKE_BINARY_DIR}/_googletest/config)
file(WRITE ${_tabrix_gtest_config}/GTestConfig.cmake
  "# Targets come from the source build of GoogleTest in this tree.\n")
file(WRITE ${_tabrix_gtest_config}/GTestConfigVersion.cmake
  "set(PACKAGE_VERSION ${_tabrix_gtest_version})\n"
  "if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)\n"
  "  set(PACKAGE_VERSION_COMPATIBLE FALSE)\n"
  "else()\n"
  "  set(PACKAGE_VERSION_COMPATIBLE TRUE)\n"
  "endif()\n")
set(GTest_DIR ${_tabrix_gtest_config} CACHE PATH "GoogleTest package configuration" FORCE)
