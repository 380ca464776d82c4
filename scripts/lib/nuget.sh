# The NuGet package of the C# binding, dist/Ravczip.$VERSION.nupkg, and the
# two builds of its assembly. Source this file from the project root after
# scripts/lib/release.sh and scripts/lib/dotnet.sh; the sourcing script
# defines fail.
#
# The assembly is Ravczip.Net.dll: never ravczip.dll in any letter case,
# which on Windows the loader would take for the native library. It is built
# twice from bindings/csharp, since no one target serves both runtimes here:
# ReadOnlySpan<T> and MemoryMarshal live in Mono's mscorlib but are missing
# from .NET's mscorlib facade (so the Mono build fails on .NET with a
# TypeLoadException), and a netstandard2.0 build would need the System.Memory
# package, which Debian's Mono does not have. So:
#   lib/netcoreapp2.1/  for .NET Core 2.1 and later (.NET 5 and on included),
#                       compiled against .NET Core 2.1's own assemblies;
#   lib/net461/         for .NET Framework 4.6.1 and later and for Mono (the
#                       target Mono projects restore), compiled against
#                       Mono's mscorlib with NETFRAMEWORK defined: without the
#                       span overloads and anything else .NET Framework
#                       4.6.1 lacks (packaging/nuget/net461-references.txt
#                       lists what it may use; the release stage checks it).
# build/Ravczip.targets (and buildTransitive/) copies runtimes/ into the
# output folder of .NET Framework and Mono projects, which NuGet does not.
NUGET_ID=Ravczip
NUGET_FRAMEWORK_TFM=net461
# The project root, for the functions that run in another folder.
NUGET_PROJECT=$PWD

# The framework's assemblies, besides System.Private.CoreLib and
# System.Runtime, that the binding uses on .NET.
NUGET_DOTNET_REFERENCES="System.Runtime.Extensions System.IO.FileSystem System.Runtime.InteropServices.RuntimeInformation"

nuget_assembly_info() {
  sed "s/@VERSION@/$VERSION/g" bindings/csharp/AssemblyInfo.cs.in >"$1"
}

# Builds OUT/<tfm>/Ravczip.Net.dll for both targets.
nuget_build_assemblies() {
  local out=$1 framework
  rm -rf "$out"
  mkdir -p "$out/$DOTNET_TFM" "$out/$NUGET_FRAMEWORK_TFM"
  nuget_assembly_info "$out/AssemblyInfo.cs"
  mcs -nologo -warn:4 -warnaserror+ -optimize+ -define:NETFRAMEWORK -target:library \
    -out:"$out/$NUGET_FRAMEWORK_TFM/Ravczip.Net.dll" bindings/csharp/*.cs "$out/AssemblyInfo.cs" ||
    fail "mcs could not compile Ravczip.Net.dll for .NET Framework and Mono"
  framework=$(dotnet_framework "$(dotnet_runtime x86)")
  dotnet_compile "$framework" "$out/$DOTNET_TFM/Ravczip.Net.dll" library "$NUGET_DOTNET_REFERENCES" \
    bindings/csharp/*.cs "$out/AssemblyInfo.cs"
}

nuget_nuspec() {
  cat <<EOF
<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">
  <metadata>
    <id>$NUGET_ID</id>
    <version>$VERSION</version>
    <title>ravczip for .NET and Mono</title>
    <authors>The ravczip authors</authors>
    <license type="expression">MIT</license>
    <requireLicenseAcceptance>false</requireLicenseAcceptance>
    <readme>README.md</readme>
    <description>Builds ZIP archives in memory through the native ravczip library. The assembly Ravczip.Net.dll (namespace Ravczip, class Archive) is built for .NET Core 2.1 and later, and for .NET Framework 4.6.1 and later and Mono; the native library comes along for linux-x64, linux-arm64, win-x64 and win-x86 under runtimes/, and build/Ravczip.targets copies it into the output folder of .NET Framework and Mono projects. build/native/ has the C header and, where built, the import library and .def file for MSVC.</description>
    <tags>zip archive deflate native</tags>
    <dependencies>
      <group targetFramework="$DOTNET_TFM" />
      <group targetFramework="$NUGET_FRAMEWORK_TFM" />
    </dependencies>
  </metadata>
</package>
EOF
}

# What MSVC users link with: the import library and the module-definition
# file for one Windows runtime (win-x64, win-x86), from
# build/package/msvc/<runtime>/, where scripts/package.sh puts them (not
# beside the DLL in native/, whose folders the other packages carry whole).
# Missing ones are named, not faked.
nuget_msvc_files() {
  local runtime=$1 target=$2 source=${NUGET_MSVC:-$PWD/build/package/msvc}/$1 file found=0
  for file in ravczip.lib ravczip.def; do
    if [ -f "$source/$file" ]; then
      mkdir -p "$target"
      cp "$source/$file" "$target/"
      found=$((found + 1))
    fi
  done
  [ "$found" -eq 2 ] ||
    echo "nuget: $source has no ravczip.lib and ravczip.def;" \
      "the package carries no MSVC import library for $runtime" >&2
}

# nuget_package OUT_DIR RUNTIME=LIBRARY...: writes
# OUT_DIR/Ravczip.$VERSION.nupkg with both builds of the assembly and the
# native library of each runtime identifier (linux-x64=.../libravczip.so,
# win-x64=.../ravczip.dll, ...) under runtimes/<runtime>/native/, and checks
# it with unzip -t.
nuget_package() {
  local out=$1 work=${NUGET_WORK:-$PWD/build/package/nuget} stage tfm pair runtime library
  local nupkg=$out/$NUGET_ID.$VERSION.nupkg
  shift
  for pair in "$@"; do
    [ -f "${pair#*=}" ] || fail "nuget: the native library ${pair#*=} does not exist"
  done
  stage=$work/stage
  rm -rf "$stage"
  nuget_build_assemblies "$work/assemblies"
  for tfm in "$DOTNET_TFM" "$NUGET_FRAMEWORK_TFM"; do
    mkdir -p "$stage/lib/$tfm"
    cp "$work/assemblies/$tfm/Ravczip.Net.dll" "$stage/lib/$tfm/"
  done
  # The runtimes look for libravczip.so and ravczip.dll, whatever the
  # file's own name or SONAME.
  for pair in "$@"; do
    runtime=${pair%%=*}
    library=libravczip.so
    case "$runtime" in win-*) library=ravczip.dll ;; esac
    mkdir -p "$stage/runtimes/$runtime/native"
    cp "${pair#*=}" "$stage/runtimes/$runtime/native/$library"
  done
  mkdir -p "$stage/build/native/include" "$stage/buildTransitive"
  cp packaging/nuget/Ravczip.targets "$stage/build/$NUGET_ID.targets"
  cp packaging/nuget/Ravczip.targets "$stage/buildTransitive/$NUGET_ID.targets"
  cp include/ravczip.h include/ravczip.hpp "$stage/build/native/include/"
  nuget_msvc_files win-x64 "$stage/build/native/lib/win-x64"
  nuget_msvc_files win-x86 "$stage/build/native/lib/win-x86"
  sed "s/@VERSION@/$VERSION/g" packaging/nuget/README.md >"$stage/README.md"
  cp LICENSE "$stage/"
  nuget_nuspec >"$stage/$NUGET_ID.nuspec"
  chmod -R u=rwX,go=rX "$stage"
  /usr/bin/python3 scripts/lib/nupkg.py "$stage" "$nupkg" || fail "nuget: could not write $nupkg"
  unzip -tq "$nupkg" >/dev/null || fail "nuget: unzip rejects $nupkg"
}

# Unpacks a .nupkg where a restore puts it: ROOT/<id in lower case>/<version>/,
# with the hash file beside it that .NET's host looks for, and prints that
# folder.
nuget_restore_layout() {
  local nupkg=$1 root=$2 id folder
  id=$(printf '%s' "$NUGET_ID" | tr 'A-Z' 'a-z')
  folder=$root/$id/$VERSION
  rm -rf "$folder"
  mkdir -p "$folder"
  unzip -q "$nupkg" -d "$folder" -x '[[]Content_Types].xml' '_rels/*' 'package/*'
  /usr/bin/python3 -c 'import base64, hashlib, sys
print(base64.b64encode(hashlib.sha512(open(sys.argv[1], "rb").read()).digest()).decode(), end="")' \
    "$nupkg" >"$folder/$id.$VERSION.nupkg.sha512"
  printf '%s\n' "$folder"
}

# Builds tests/csharp/PackageHost.cs for Mono against the unpacked package's
# assembly, into FOLDER laid out as a program's output folder: the assembly
# beside the program, the native library under runtimes/linux-x64/native/.
nuget_mono_host() {
  local package=$1 folder=$2
  rm -rf "$folder"
  mkdir -p "$folder/runtimes/linux-x64/native"
  cp "$package/lib/$NUGET_FRAMEWORK_TFM/Ravczip.Net.dll" "$folder/"
  cp "$package/runtimes/linux-x64/native/libravczip.so" "$folder/runtimes/linux-x64/native/"
  mcs -nologo -warn:4 -warnaserror+ -r:"$folder/Ravczip.Net.dll" -out:"$folder/PackageHost.exe" \
    "$NUGET_PROJECT/tests/csharp/PackageHost.cs" || fail "mcs could not compile the package host for Mono"
}

# Runs a package host, COMMAND..., that writes ARCHIVE, and checks the
# archive (against REFERENCE too, if not empty: the same bytes apart from
# the time stamps) and that the one native library the process loaded is
# EXPECTED (a path as the host prints it). WHAT names the run in messages.
nuget_check_host() {
  local what=$1 archive=$2 reference=$3 expected=$4 output start=$SECONDS
  shift 4
  output=$("$@" "$archive" | tr -d '\r') || fail "$what: the package host failed: $output"
  [ "$output" = "loaded $expected" ] || fail "$what: the host loaded '${output#loaded }', not $expected"
  /usr/bin/python3 "$NUGET_PROJECT/tests/csharp/check_package_archive.py" "$archive" ${reference:+"$reference"} ||
    fail "$what: the archive $archive is not the expected one"
  echo "$what: passed in $((SECONDS - start)) s" >&2
}
