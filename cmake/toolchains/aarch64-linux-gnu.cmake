# Cross build for 64-bit Arm Linux with Debian's cross compilers and the
# arm64 libraries of a multiarch installation (packages gcc-aarch64-linux-gnu,
# g++-aarch64-linux-gnu, qemu-user-static and, after
# `dpkg --add-architecture arm64`, zlib1g-dev:arm64 and libstdc++6:arm64; the tests also need
# libgtest-dev:arm64 and libzip-dev:arm64):
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
#
# CTest runs the cross-built test programs through user-mode qemu, named
# here: no binfmt handler has to be registered on the machine. They run with
# the loader, C library and C++ runtime of the machine's arm64 packages
# (libc6:arm64, libstdc++6:arm64), one build of each, as on an arm64
# machine; the cross compiler's own root (/usr/aarch64-linux-gnu) would mix
# its loader with the libc.so.6 that the machine's ld.so.cache names.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(RAVCZIP_CROSS_TRIPLE aarch64-linux-gnu)

find_program(CMAKE_C_COMPILER NAMES ${RAVCZIP_CROSS_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${RAVCZIP_CROSS_TRIPLE}-g++ REQUIRED)
find_program(RAVCZIP_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(RAVCZIP_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RAVCZIP_QEMU_AARCH64} -L /)
endif()

# Multiarch: the arm64 packages put their libraries, CMake packages and
# pkg-config files under /usr/lib/aarch64-linux-gnu, beside the build
# machine's own under /usr/lib/x86_64-linux-gnu. With this library
# architecture CMake searches only the former (no root path is needed: the
# headers are the same for both); pkg-config must read only theirs too.
set(CMAKE_LIBRARY_ARCHITECTURE ${RAVCZIP_CROSS_TRIPLE})
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${RAVCZIP_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
