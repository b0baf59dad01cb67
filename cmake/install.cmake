# Install rules and the package hosts build against:
#   find_package(tabrix) -> target tabrix::tabrix (library + include directory)
#   pkg-config tabrix
# Included at the end of the top-level CMakeLists.txt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# What is built of the libraries is installed: the slot interface's
# (tabrix, which needs the MIME library) and the modern one's.
if(NOT TARGET tabrix AND NOT TARGET tabrix_recovery)
  return()
endif()

# The same name inside a tree that adds this one with add_subdirectory.
if(TARGET tabrix AND NOT TARGET tabrix::tabrix)
  add_library(tabrix::tabrix ALIAS tabrix)
endif()

set(TABRIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tabrix
  CACHE STRING "Where the CMake package files go, relative to the prefix")

if(TARGET tabrix)
  # The MIME library is a private dependency of the shared library, installed
  # beside it below and found there at run time.
  if(NOT WIN32)
    set_target_properties(tabrix PROPERTIES INSTALL_RPATH "\$ORIGIN")
  endif()
  install(TARGETS tabrix EXPORT tabrixTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
# The modern interface's library, tabrix::recovery, when it is built.
if(TARGET tabrix_recovery)
  install(TARGETS tabrix_recovery EXPORT tabrixTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
if(TARGET quorvin)
  # In the export set too: consumers' linkers need to find it (rpath-link).
  install(TARGETS quorvin EXPORT tabrixTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
endif()
# Windows: GCC's import library (libtabrix.dll.a) comes with the DLL; hosts
# built with the Microsoft compiler need one in its own form, with its
# decorated names undecorated by GCC's leading underscore: tabrix.lib.
find_program(TABRIX_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
if(WIN32 AND TABRIX_LLVM_DLLTOOL)
  set(TABRIX_MSVC_IMPLIB ${PROJECT_BINARY_DIR}/src/tabrix.lib)
  add_custom_command(OUTPUT ${TABRIX_MSVC_IMPLIB}
    COMMAND ${TABRIX_LLVM_DLLTOOL} -m i386 -d ${PROJECT_SOURCE_DIR}/src/api/tabrix.def
      -l ${TABRIX_MSVC_IMPLIB}
    DEPENDS ${PROJECT_SOURCE_DIR}/src/api/tabrix.def VERBATIM)
  add_custom_target(tabrix_msvc_implib ALL DEPENDS ${TABRIX_MSVC_IMPLIB})
  install(FILES ${TABRIX_MSVC_IMPLIB} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tabrix
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

install(EXPORT tabrixTargets NAMESPACE tabrix:: DESTINATION ${TABRIX_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tabrixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tabrixConfig.cmake
  INSTALL_DESTINATION ${TABRIX_INSTALL_CMAKEDIR})
# The same promise as the soname: one major version, one interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tabrixConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tabrixConfig.cmake ${PROJECT_BINARY_DIR}/tabrixConfigVersion.cmake
  DESTINATION ${TABRIX_INSTALL_CMAKEDIR})

# pkg-config, for the slot interface: the prefix is found from the .pc
# file's own place, so that an install with `cmake --install --prefix`
# elsewhere stays right.
if(NOT TARGET tabrix)
  return()
endif()
file(RELATIVE_PATH TABRIX_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" TABRIX_PC_TO_PREFIX "${TABRIX_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tabrix.pc.in ${PROJECT_BINARY_DIR}/tabrix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tabrix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
