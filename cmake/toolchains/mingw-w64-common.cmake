# Shared part of the MinGW-w64 toolchain files; RAVCZIP_MINGW_TRIPLE names the target.
#
# The win32 threading flavour of the compilers is preferred: the posix one
# would make the DLL import libwinpthread-1.dll, which hosts do not have.
find_program(CMAKE_C_COMPILER NAMES ${RAVCZIP_MINGW_TRIPLE}-gcc-win32 ${RAVCZIP_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${RAVCZIP_MINGW_TRIPLE}-g++-win32 ${RAVCZIP_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${RAVCZIP_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RAVCZIP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
