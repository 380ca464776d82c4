# Install rules: headers and their manual pages, the shared (and optional
# static) library, a CMake package giving ravczip::ravczip, and ravczip.pc
# for pkg-config.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(RAVCZIP_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/ravczip")

target_include_directories(ravczip PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set(ravczip_installed_targets ravczip)
if(TARGET ravczip_static)
  target_include_directories(ravczip_static PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  list(APPEND ravczip_installed_targets ravczip_static)
endif()

install(TARGETS ${ravczip_installed_targets} EXPORT ravczipTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/ravczip.h include/ravczip.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The C interface's manual pages: ravczip(3) and one page per export.
set(RAVCZIP_MAN3_PAGES ravczip CZIPInitialize CZIPFinalize CZIPDoAction CZIPDoActionEx CZIPGetSizeBuffer CZIPGetBuffer
  CZIPGetLastError)
list(TRANSFORM RAVCZIP_MAN3_PAGES REPLACE "(.+)" "man/\\1.3" OUTPUT_VARIABLE ravczip_man3_files)
install(FILES ${ravczip_man3_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

install(EXPORT ravczipTargets NAMESPACE ravczip:: DESTINATION ${RAVCZIP_CMAKE_DIR})
# The static library's users link zlib themselves, so the package looks it up
# only when that library was installed.
if(RAVCZIP_BUILD_STATIC)
  set(RAVCZIP_PACKAGE_NEEDS_ZLIB ON)
else()
  set(RAVCZIP_PACKAGE_NEEDS_ZLIB OFF)
endif()
configure_package_config_file(cmake/ravczipConfig.cmake.in
  "${CMAKE_CURRENT_BINARY_DIR}/ravczipConfig.cmake"
  INSTALL_DESTINATION ${RAVCZIP_CMAKE_DIR})
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/ravczipConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/ravczipConfig.cmake"
  "${CMAKE_CURRENT_BINARY_DIR}/ravczipConfigVersion.cmake"
  DESTINATION ${RAVCZIP_CMAKE_DIR})

# ravczip.pc finds its prefix from its own directory (${pcfiledir}), so it
# stays right wherever `cmake --install --prefix` puts the tree, whatever
# depth the library directory has (lib, lib64, lib/x86_64-linux-gnu). A
# system package turns this off: there the prefix is known (/usr), and
# pkg-config leaves the system's directories out of the flags only when they
# are written as they are. An absolute install directory is taken as it is:
# it does not move with the prefix.
set(RAVCZIP_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(RAVCZIP_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  if(RAVCZIP_RELOCATABLE_PC)
    file(RELATIVE_PATH ravczip_pc_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
    string(REGEX REPLACE "/$" "" ravczip_pc_to_prefix "${ravczip_pc_to_prefix}")
    set(RAVCZIP_PC_PREFIX "\${pcfiledir}/${ravczip_pc_to_prefix}")
  endif()
  set(RAVCZIP_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(RAVCZIP_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(RAVCZIP_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# What a static link needs besides the library: only an install that has the
# static library names it, so that pkg-config asks for no zlib.pc where
# zlib is inside the shared library or DLL.
set(RAVCZIP_PC_REQUIRES_PRIVATE "")
set(RAVCZIP_PC_LIBS_PRIVATE "")
if(RAVCZIP_BUILD_STATIC)
  set(RAVCZIP_PC_REQUIRES_PRIVATE zlib)
  if(UNIX)
    set(RAVCZIP_PC_LIBS_PRIVATE -lm)
  endif()
endif()
configure_file(cmake/ravczip.pc.in "${CMAKE_CURRENT_BINARY_DIR}/ravczip.pc" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/ravczip.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
