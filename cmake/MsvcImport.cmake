# ravczip.def and ravczip.lib beside the MinGW build's libravczip.dll.a, for
# hosts built with Microsoft's tools (MSVC, clang-cl), whose linker wants an
# import library in its own format. The .def lists the exports from
# cmake/ravczip.map, the one list of the seven names.
#
# ravczip.lib is made by LLVM's dlltool, which writes the short import
# members that Microsoft's lib.exe writes. binutils' dlltool writes long
# members instead, whose 32-bit objects carry no safe exception handler
# table: a 32-bit link with /SAFESEH, the default of Visual Studio's
# projects, refuses them.
file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/ravczip.map" ravczip_map_exports REGEX "^[ \t]*CZIP[A-Za-z]+;")
set(ravczip_def "LIBRARY \"$<TARGET_FILE_NAME:ravczip>\"\nEXPORTS\n")
foreach(line IN LISTS ravczip_map_exports)
  string(REGEX REPLACE "^[ \t]*(CZIP[A-Za-z]+);.*" "\\1" name "${line}")
  string(APPEND ravczip_def "  ${name}\n")
endforeach()
set(RAVCZIP_DEF "${CMAKE_CURRENT_BINARY_DIR}/ravczip.def")
file(GENERATE OUTPUT "${RAVCZIP_DEF}" CONTENT "${ravczip_def}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/ravczip.map")
install(FILES "${RAVCZIP_DEF}" DESTINATION ${CMAKE_INSTALL_LIBDIR})

find_program(RAVCZIP_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
if(NOT RAVCZIP_LLVM_DLLTOOL)
  message(WARNING "llvm-dlltool not found (Debian: llvm-14): no ravczip.lib for Microsoft's linker; "
    "its users can make one from ravczip.def with lib.exe")
  return()
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ravczip_dlltool_machine i386:x86-64)
else()
  set(ravczip_dlltool_machine i386)
endif()
# For i386 the .def's names are C names: the .lib's symbols get the leading
# underscore that cdecl names have there (_CZIPInitialize), and each member
# imports the name without it, as the DLL exports it.
set(RAVCZIP_MSVC_IMPLIB "${CMAKE_CURRENT_BINARY_DIR}/ravczip.lib")
add_custom_command(OUTPUT "${RAVCZIP_MSVC_IMPLIB}"
  COMMAND "${RAVCZIP_LLVM_DLLTOOL}" -m ${ravczip_dlltool_machine} -d "${RAVCZIP_DEF}" -l "${RAVCZIP_MSVC_IMPLIB}"
  DEPENDS "${RAVCZIP_DEF}"
  COMMENT "Making ravczip.lib, the import library for Microsoft's linker")
add_custom_target(ravczip_msvc_implib ALL DEPENDS "${RAVCZIP_MSVC_IMPLIB}")
install(FILES "${RAVCZIP_MSVC_IMPLIB}" DESTINATION ${CMAKE_INSTALL_LIBDIR})
