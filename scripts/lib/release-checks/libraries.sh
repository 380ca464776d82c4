# Checks of the native libraries inside the bindings' packages: the Linux
# library by its ELF headers (scripts/lib/elf-checks.sh), and each library
# the same file in every package that carries it, the DLLs those of the
# Windows archives.

# The Linux library that the packages carry for one machine: what
# elf_check_library holds (zlib and the C++ runtime inside, so that it needs
# only libc; stripped; the seven exports alone; no glibc newer than 2.17),
# the same file in the wheel, the npm package, the jar and the NuGet
# package, the release archive's library of no newer glibc either, and the
# wheel's tag saying so. check_packaged_linux_library MACHINE ARCH WHEEL
# NPM-PLATFORM JAR-PREFIX NUGET-RUNTIME, for instance x86-64 x86_64
# "$LINUX_WHEEL" linux-x64 linux-x86-64 linux-x64.
check_packaged_linux_library() {
  local machine=$1 arch=$2 wheel=$3 npm=$4 jar=$5 runtime=$6 platform library archived file nuget
  platform=${wheel#"ravczip-$VERSION-py3-none-"}
  platform=${platform%.whl}
  library=$ROOT/packages/$platform/ravczip/libravczip.so
  archived=$ROOT/ravczip-$VERSION-linux-$arch/lib/libravczip.so.$VERSION
  elf_check_library "$machine" "$library" "the packages' Linux $arch library"
  nuget=$ROOT/packages/nuget-$runtime/libravczip.so
  mkdir -p "${nuget%/*}"
  unzip -p "$DIST/Ravczip.$VERSION.nupkg" "runtimes/$runtime/native/libravczip.so" >"$nuget"
  same_file "$library" "$ROOT/packages/npm/package/prebuilds/$npm/libravczip.so" "$ROOT/packages/jar/$jar/libravczip.so" \
    "$nuget"
  for file in "$library" "$archived"; do
    elf_check_glibc_floor "$file" "${file#"$ROOT"/}"
    echo "release: ${file#"$ROOT"/} needs glibc 2.$ELF_GLIBC_MINOR at most (2.$ELF_GLIBC_FLOOR_MINOR allowed)" >&2
  done
  check_wheel_platform "$wheel" "$library" "$arch"
}

# The packages carry the very DLLs that the Windows archives ship.
check_packaged_dlls() {
  local packages=$ROOT/packages
  same_file "$ROOT/ravczip-$VERSION-windows-x86_64/bin/ravczip.dll" "$packages/win_amd64/ravczip/ravczip.dll" \
    "$packages/npm/package/prebuilds/win32-x64/ravczip.dll" "$packages/jar/win32-x86-64/ravczip.dll"
  same_file "$ROOT/ravczip-$VERSION-windows-i686/bin/ravczip.dll" "$packages/win32/ravczip/ravczip.dll" \
    "$packages/npm/package/prebuilds/win32-ia32/ravczip.dll" "$packages/jar/win32-x86/ravczip.dll"
}
