# Install rules: headers, the shared (and optional static) library, a CMake
# package giving ravczip::ravczip, and ravczip.pc for pkg-config.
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

# pkg-config wants paths relative to its own prefix when the install dirs are.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(RAVCZIP_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(RAVCZIP_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(RAVCZIP_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(RAVCZIP_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/ravczip.pc.in "${CMAKE_CURRENT_BINARY_DIR}/ravczip.pc" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/ravczip.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
