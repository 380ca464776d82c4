# Builds Windows programs of Microsoft's ABI on Linux with clang-cl and
# lld-link (Debian: clang-14, lld-14, llvm-14), as MSVC would build them.
# RAVCZIP_MSVC_TARGET is i686-pc-windows-msvc or x86_64-pc-windows-msvc.
# There is no Windows SDK here: the programs link no C runtime.
set(CMAKE_SYSTEM_NAME Windows)
if(RAVCZIP_MSVC_TARGET MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR X86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()
set(CMAKE_C_COMPILER clang-cl-14)
set(CMAKE_C_COMPILER_TARGET ${RAVCZIP_MSVC_TARGET})
set(CMAKE_LINKER lld-link-14)
set(CMAKE_AR llvm-lib-14)
set(CMAKE_RC_COMPILER llvm-rc-14)
set(CMAKE_MT llvm-mt-14)
# Without a runtime CMake's test program cannot link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
