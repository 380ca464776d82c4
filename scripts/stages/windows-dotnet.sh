#!/usr/bin/env bash
# The C# binding on real .NET (CoreCLR) for Windows, x64 and x86, under Wine,
# from the NuGet package in dist/ (scripts/package.sh writes it; the release
# stage runs before this one). The programs are compiled once with mcs
# against .NET Core 2.1's own assemblies and the package's
# lib/netcoreapp2.1/Ravczip.Net.dll, and run by each architecture's
# dotnet.exe (scripts/lib/dotnet.sh fetches the runtimes once per machine):
#  - as a restore and a build leave them: the package unpacked into a
#    package folder, found through the program's deps.json and
#    runtimeconfig.dev.json, which also name the package's native libraries;
#    .NET's host picks runtimes/win-<arch>/native/ravczip.dll from there.
#    The binding's tests (tests/csharp/BindingTests.cs, every case but the
#    one that needs the Linux counting stand-in) and the package host
#    (tests/csharp/PackageHost.cs) run so; every archive is checked by
#    zipfile and unzip -t, and the package host's one, of a fixed input,
#    must have the bytes of the Linux build's (Mono, from the same package)
#    apart from the time stamps;
#  - as a program's output folder without deps.json: the binding itself
#    finds runtimes/win-<arch>/native/ beside its assembly;
#  - with RAVCZIP_LIBRARY, which comes before the package, and naming what
#    cannot serve on this runtime (a missing file, a text file, a DLL without
#    the exports, one for the other architecture, one of another name, one
#    that a copy in the package folders would shadow): each refused with
#    its reason.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh
. scripts/lib/release.sh
. scripts/lib/dotnet.sh
. scripts/lib/nuget.sh
ensure_packages wine wine64 wine32:i386 mono-mcs mono-runtime mingw-w64 unzip python3

fail() {
  echo "windows-dotnet: $*" >&2
  exit 1
}

ROOT=$PWD/build/dotnet-wine
NUPKG=$PWD/dist/$NUGET_ID.$VERSION.nupkg
# A prefix of this stage's own, so that it never waits for another stage's
# Wine server; no Mono or Gecko installers, and no debugger on a crash.
export WINEPREFIX=$ROOT/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# What the binding tests need of the framework, besides the binding's own.
TEST_REFERENCES="System.Runtime.Extensions System.IO.FileSystem System.Console System.Collections System.Threading
System.Threading.Thread System.Security.Cryptography.Algorithms System.Security.Cryptography.Primitives
System.Text.Encoding.Extensions System.Runtime.InteropServices"
HOST_REFERENCES="System.Runtime.Extensions System.IO.FileSystem System.Console System.Diagnostics.Process
System.ComponentModel.Primitives System.Collections.NonGeneric System.Text.Encoding.Extensions
System.Runtime.InteropServices.RuntimeInformation"

[ -f "$NUPKG" ] || fail "$NUPKG is missing: run scripts/package.sh (the release stage) first"

windows_path() {
  winepath -w "$1" 2>/dev/null | tr -d '\r'
}

# The deps.json of a program that references the package: .NET's host finds
# the assembly and the native library for this system through it, in the
# package folders of runtimeconfig.dev.json.
write_deps_json() {
  local program=$1 id
  id=$(printf '%s' "$NUGET_ID" | tr 'A-Z' 'a-z')
  cat >"${program%.dll}.deps.json" <<EOF
{
  "runtimeTarget": { "name": "$DOTNET_TARGET_NAME", "signature": "" },
  "compilationOptions": {},
  "targets": {
    "$DOTNET_TARGET_NAME": {
      "$(basename "${program%.dll}")/1.0.0": {
        "dependencies": { "$NUGET_ID": "$VERSION" },
        "runtime": { "$(basename "$program")": {} }
      },
      "$NUGET_ID/$VERSION": {
        "runtime": { "lib/$DOTNET_TFM/Ravczip.Net.dll": {} },
        "runtimeTargets": {
          "runtimes/linux-x64/native/libravczip.so": { "rid": "linux-x64", "assetType": "native" },
          "runtimes/win-x64/native/ravczip.dll": { "rid": "win-x64", "assetType": "native" },
          "runtimes/win-x86/native/ravczip.dll": { "rid": "win-x86", "assetType": "native" }
        }
      }
    }
  },
  "libraries": {
    "$(basename "${program%.dll}")/1.0.0": { "type": "project", "serviceable": false, "sha512": "" },
    "$NUGET_ID/$VERSION": {
      "type": "package", "serviceable": false, "sha512": "sha512-$(cat "$PACKAGE/$id.$VERSION.nupkg.sha512")",
      "path": "$id/$VERSION", "hashPath": "$id.$VERSION.nupkg.sha512"
    }
  }
}
EOF
  printf '{\n  "runtimeOptions": { "additionalProbingPaths": [ "%s" ] }\n}\n' \
    "$(windows_path "$ROOT/packages" | sed 's/\\/\\\\/g')" >"${program%.dll}.runtimeconfig.dev.json"
}

# A folder with the programs, laid out as KIND: restored (deps.json and the
# package folder), beside (the assembly and runtimes/ beside the programs),
# bare (the assembly alone, no native library anywhere).
lay_out() {
  local kind=$1 folder=$2 program
  rm -rf "$folder"
  mkdir -p "$folder"
  cp "$ROOT/programs/BindingTests.dll" "$ROOT/programs/PackageHost.dll" "$folder/"
  for program in "$folder"/*.dll; do
    dotnet_runtimeconfig "$program"
    [ "$kind" != restored ] || write_deps_json "$program"
  done
  [ "$kind" != restored ] || return 0
  cp "$PACKAGE/lib/$DOTNET_TFM/Ravczip.Net.dll" "$folder/"
  [ "$kind" != beside ] || cp -r "$PACKAGE/runtimes" "$folder/"
}

# Runs a .NET program under Wine in its folder: dotnet ARCH FOLDER PROGRAM ARGS...
dotnet() {
  local arch=$1 folder=$2
  shift 2
  (cd "$folder" && wine "$(windows_path "$(dotnet_runtime "$arch")/dotnet.exe")" "$@")
}

# The binding tests' refusal of a RAVCZIP_LIBRARY that cannot serve:
# refused ARCH FOLDER LIBRARY EXCEPTION TEXT.
refused() {
  local arch=$1 folder=$2 library=$3 exception=$4 text=$5 output
  output=$(RAVCZIP_LIBRARY=$(windows_path "$library") dotnet "$arch" "$folder" BindingTests.dll \
    --unusable-library "$exception" "$text" 2>&1) ||
    fail "$arch: RAVCZIP_LIBRARY=$library was not refused with $exception ('$text'): $output"
}

compile_programs() {
  local framework
  framework=$(dotnet_framework "$(dotnet_runtime x86)")
  rm -rf "$ROOT/programs"
  mkdir -p "$ROOT/programs"
  dotnet_compile "$framework" "$ROOT/programs/BindingTests.dll" exe \
    "$TEST_REFERENCES $PACKAGE/lib/$DOTNET_TFM/Ravczip.Net.dll" tests/csharp/BindingTests.cs
  dotnet_compile "$framework" "$ROOT/programs/PackageHost.dll" exe \
    "$HOST_REFERENCES $PACKAGE/lib/$DOTNET_TFM/Ravczip.Net.dll" tests/csharp/PackageHost.cs
}

# Libraries that RAVCZIP_LIBRARY may name wrongly, for one architecture.
make_unusable_libraries() {
  local arch=$1 triple=$2 folder=$3 other=$4 cc
  cc=$(command -v "$triple-gcc-win32" || command -v "$triple-gcc")
  mkdir -p "$folder/foreign" "$folder/other-arch" "$folder/renamed" "$folder/text"
  "$cc" -shared -O2 -o "$folder/foreign/ravczip.dll" tests/bindings/foreign_library.c
  cp "$PACKAGE/runtimes/win-$other/native/ravczip.dll" "$folder/other-arch/ravczip.dll"
  cp "$PACKAGE/runtimes/win-$arch/native/ravczip.dll" "$folder/renamed/ravczip-$VERSION.dll"
  printf 'not a library\n' >"$folder/text/ravczip.dll"
}

run_architecture() {
  local arch=$1 triple=$2 other=$3 work=$ROOT/$1 start=$SECONDS native tests_start
  native=$PACKAGE/runtimes/win-$arch/native/ravczip.dll
  rm -rf "$work"
  mkdir -p "$work"

  lay_out restored "$work/restored"
  tests_start=$SECONDS
  /usr/bin/python3 tests/bindings/check_archives.py -- wine "$(windows_path "$(dotnet_runtime "$arch")/dotnet.exe")" \
    "$(windows_path "$work/restored/BindingTests.dll")" --without-counting >"$work/binding-tests.log" 2>&1 ||
    fail "$arch: the binding tests failed on .NET: $(cat "$work/binding-tests.log")"
  grep -v '^ok ' "$work/binding-tests.log" >&2 || true
  echo "windows-dotnet: $arch, binding tests: $(grep -c '^ok ' "$work/binding-tests.log") cases passed" \
    "in $((SECONDS - tests_start)) s" >&2
  nuget_check_host "windows-dotnet: $arch, package as restored" "$work/restored.zip" "$ROOT/linux.zip" \
    "$(windows_path "$native")" dotnet "$arch" "$work/restored" PackageHost.dll

  lay_out beside "$work/beside"
  nuget_check_host "windows-dotnet: $arch, package beside the program, no deps.json" "$work/beside.zip" \
    "$ROOT/linux.zip" "$(windows_path "$work/beside/runtimes/win-$arch/native/ravczip.dll")" \
    dotnet "$arch" "$work/beside" PackageHost.dll

  mkdir -p "$work/chosen"
  cp "$native" "$work/chosen/"
  RAVCZIP_LIBRARY=$(windows_path "$work/chosen/ravczip.dll") nuget_check_host \
    "windows-dotnet: $arch, RAVCZIP_LIBRARY before the package" "$work/chosen.zip" "$ROOT/linux.zip" \
    "$(windows_path "$work/chosen/ravczip.dll")" dotnet "$arch" "$work/beside" PackageHost.dll

  lay_out bare "$work/bare"
  make_unusable_libraries "$arch" "$triple" "$work/unusable" "$other"
  refused "$arch" "$work/bare" "$work/unusable/missing.dll" DllNotFoundException "which is not a file"
  refused "$arch" "$work/bare" "$work/unusable/text/ravczip.dll" DllNotFoundException \
    "could not load as a shared library"
  refused "$arch" "$work/bare" "$work/unusable/foreign/ravczip.dll" EntryPointNotFoundException \
    "is not the ravczip library"
  refused "$arch" "$work/bare" "$work/unusable/other-arch/ravczip.dll" DllNotFoundException \
    "could not load as a shared library"
  refused "$arch" "$work/bare" "$work/unusable/renamed/ravczip-$VERSION.dll" PlatformNotSupportedException \
    "called ravczip.dll"
  refused "$arch" "$work/restored" "$work/chosen/ravczip.dll" InvalidOperationException "binds"
  dotnet "$arch" "$work/bare" BindingTests.dll --unusable-library DllNotFoundException "was not found" \
    >"$work/none.log" 2>&1 || fail "$arch: with no library anywhere, the binding did not say so: $(cat "$work/none.log")"
  echo "windows-dotnet: $arch: every layout and refusal passed in $((SECONDS - start)) s" >&2
}

start=$SECONDS
dotnet_runtime x64 >/dev/null
dotnet_runtime x86 >/dev/null
echo "windows-dotnet: the runtimes are ready after $((SECONDS - start)) s" \
  "(cached in $DOTNET_CACHE once fetched)" >&2
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  start=$SECONDS
  mkdir -p "$ROOT"
  wineboot -i >/dev/null 2>&1 || fail "wineboot could not create $WINEPREFIX"
  echo "windows-dotnet: created the Wine prefix $WINEPREFIX in $((SECONDS - start)) s" >&2
fi

PACKAGE=$(nuget_restore_layout "$NUPKG" "$ROOT/packages")
compile_programs
# The Linux build's archive of the fixed input, from the same package on Mono.
nuget_mono_host "$PACKAGE" "$ROOT/mono"
(
  unset RAVCZIP_LIBRARY LD_LIBRARY_PATH MONO_PATH
  cd "$ROOT/mono"
  nuget_check_host "windows-dotnet: Linux reference on Mono" "$ROOT/linux.zip" "" \
    "$(readlink -f runtimes/linux-x64/native/libravczip.so)" mono PackageHost.exe
)
(
  unset RAVCZIP_LIBRARY
  run_architecture x64 x86_64-w64-mingw32 x86
  run_architecture x86 i686-w64-mingw32 x64
)
wineserver -w
