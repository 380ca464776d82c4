# Checks of the NuGet package on Mono, with the helpers of
# scripts/lib/nuget.sh (nuget_*).

# The NuGet package: its listing; lib/net461/Ravczip.Net.dll uses nothing
# that .NET Framework 4.6.1 lacks; a Mono program compiled against that
# assembly runs with no library but the package's, laid out as a build's
# output folder (runtimes/ beside the assembly) and as a restore leaves the
# package (the assembly loaded from the package's own folder), the first
# also with another libravczip.so on LD_LIBRARY_PATH. RAVCZIP_LIBRARY still
# comes first. Then the package as nuget installs it for a .NET Framework
# project (check_nuget_install). .NET runs it in
# scripts/stages/windows-dotnet.sh.
check_nuget_package() {
  local name=Ravczip.$VERSION.nupkg package host=$ROOT/nuget/host
  expect_listing "$name" "$(unzip -Z1 "$DIST/$name" | grep -v '^package/services/metadata/core-properties/')" \
    "[Content_Types].xml
_rels/.rels
Ravczip.nuspec
README.md
LICENSE
build/Ravczip.targets
buildTransitive/Ravczip.targets
lib/netcoreapp2.1/Ravczip.Net.dll
lib/net461/Ravczip.Net.dll
runtimes/linux-x64/native/libravczip.so
runtimes/linux-arm64/native/libravczip.so
runtimes/win-x64/native/ravczip.dll
runtimes/win-x86/native/ravczip.dll
build/native/include/ravczip.h
build/native/include/ravczip.hpp
build/native/lib/win-x64/ravczip.def
build/native/lib/win-x64/ravczip.lib
build/native/lib/win-x86/ravczip.def
build/native/lib/win-x86/ravczip.lib"
  [ "$(unzip -Z1 "$DIST/$name" | grep -c '^package/services/metadata/core-properties/[0-9a-f]*\.psmdcp$')" = 1 ] ||
    fail "$name does not hold one core properties part"
  [ "$(unzip -p "$DIST/$name" Ravczip.nuspec | sed -n 's|.*<version>\(.*\)</version>.*|\1|p')" = "$VERSION" ] ||
    fail "$name's nuspec does not give the version $VERSION"
  package=$(nuget_restore_layout "$DIST/$name" "$ROOT/nuget/packages")
  "$PYTHON" tests/csharp/check_framework_references.py "$package/lib/net461/Ravczip.Net.dll" \
    packaging/nuget/net461-references.txt >&2 || fail "$name: lib/net461/Ravczip.Net.dll uses more than .NET Framework 4.6.1 has"
  ! grep -q '@[A-Z_]*@' "$package/README.md" || fail "$name's README.md keeps a placeholder"
  nuget_mono_host "$package" "$host"
  (
    unset RAVCZIP_LIBRARY LD_LIBRARY_PATH MONO_PATH
    cd "$host"
    # Another libravczip.so on the search path: the package's comes first.
    LD_LIBRARY_PATH=$(dirname "$UNPACKED_LIBRARY") nuget_check_host "release: Mono, package beside the program" \
      "$ROOT/nuget/beside.zip" "" "$(readlink -f runtimes/linux-x64/native/libravczip.so)" mono PackageHost.exe
    rm -rf runtimes Ravczip.Net.dll
    MONO_PATH=$package/lib/net461 nuget_check_host "release: Mono, package as restored" "$ROOT/nuget/restored.zip" \
      "$ROOT/nuget/beside.zip" "$(readlink -f "$package/runtimes/linux-x64/native/libravczip.so")" mono PackageHost.exe
    RAVCZIP_LIBRARY=$UNPACKED_LIBRARY MONO_PATH=$package/lib/net461 nuget_check_host \
      "release: Mono, RAVCZIP_LIBRARY before the package" "$ROOT/nuget/variable.zip" "" "$(readlink -f "$UNPACKED_LIBRARY")" \
      mono PackageHost.exe
  )
  check_nuget_install "$name"
}

# Debian's nuget (NuGet 2.8 on Mono) unpacks the package as it does for a
# packages.config project, leaving out any part without a content type:
# every file of the package must come out, all but the packaging's own parts
# and the manifest, which stays inside the .nupkg that nuget keeps beside. tests/csharp/FrameworkHost.csproj,
# a .NET Framework 4.6.1 program that references the installed lib/net461/
# and imports its build/Ravczip.targets, is built by Mono's xbuild: its bin/
# holds the package's runtimes/, from which the program loads the library.
check_nuget_install() {
  local name=$1 installed=$ROOT/nuget/installed folder=$ROOT/nuget/xbuild
  rm -rf "$installed" "$folder"
  mkdir -p "$folder"
  HOME=$ROOT/nuget/home logged_run "$ROOT/nuget/install.log" nuget install "$NUGET_ID" -Version "$VERSION" \
    -Source "$DIST" -OutputDirectory "$installed" -NoCache -NonInteractive
  expect_listing "$name as nuget installs it" \
    "$(cd "$installed/$NUGET_ID.$VERSION" && find . -type f ! -name "$name" -printf '%P\n')" \
    "$(unzip -Z1 "$DIST/$name" | grep -v '^\[Content_Types\]\.xml$\|^_rels/\|^package/\|^[^/]*\.nuspec$')"
  cp tests/csharp/FrameworkHost.csproj tests/csharp/PackageHost.cs "$folder/"
  (cd "$folder" && logged_run "$folder/xbuild.log" xbuild /nologo /p:Packages="$installed" \
    /p:RavczipVersion="$VERSION" FrameworkHost.csproj)
  expect_listing "the runtimes/ of the xbuild program's bin/" "$(cd "$folder/bin" && find runtimes -type f)" \
    "$(unzip -Z1 "$DIST/$name" | grep '^runtimes/.*[^/]$')"
  (
    unset RAVCZIP_LIBRARY LD_LIBRARY_PATH MONO_PATH
    cd "$folder/bin"
    nuget_check_host "release: a .NET Framework 4.6.1 project built by xbuild, the package installed by nuget" \
      "$ROOT/nuget/xbuild.zip" "$ROOT/nuget/beside.zip" "$(readlink -f runtimes/linux-x64/native/libravczip.so)" \
      mono PackageHost.exe
  )
}
