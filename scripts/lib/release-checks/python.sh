# Checks of the Python packages: the wheels' contents and tags, the Linux
# wheel installed offline into a fresh venv of every Python here, and the
# package installed from bindings/python, whose module the Debian packages'
# check uses too.

# The name of the Linux wheel for the machine ARCH (x86_64, aarch64): its
# platform tag is package.sh's choice, which check_wheel_platform holds
# against the library inside. linux_wheel ARCH
linux_wheel() {
  local arch=$1 found=() file
  for file in "$DIST/ravczip-$VERSION-py3-none-"*.whl; do
    file=${file##*/}
    [[ ! $file =~ ^ravczip-$VERSION-py3-none-(manylinux_2_[0-9]+_$arch(\.manylinux2014_$arch)?|linux_$arch)\.whl$ ]] ||
      found+=("$file")
  done
  [ ${#found[@]} -gt 0 ] || fail "dist/ has no Linux $arch wheel"
  [ ${#found[@]} -eq 1 ] || fail "dist/ has more than one Linux $arch wheel: ${found[*]}"
  echo "${found[0]}"
}

# Unpacks each wheel under $ROOT/packages/PLATFORM and checks what it
# holds: the modules, the marker of inline types (py.typed), the metadata
# and licence, and its platform's library.
unpack_wheels() {
  local packages=$ROOT/packages wheel platform library modules
  mkdir -p "$packages"
  modules=$(cd bindings/python && ls ravczip/*.py ravczip/py.typed)
  for wheel in "${WHEELS[@]}"; do
    platform=${wheel#"ravczip-$VERSION-py3-none-"}
    platform=${platform%.whl}
    case "$platform" in
      *linux*) library=ravczip/libravczip.so ;;
      *) library=ravczip/ravczip.dll ;;
    esac
    expect_listing "$wheel" "$(unzip -Z1 "$DIST/$wheel")" "$modules
$library
$(printf "ravczip-$VERSION.dist-info/%s\n" LICENSE METADATA WHEEL top_level.txt RECORD)"
    unzip -q "$DIST/$wheel" -d "$packages/$platform"
    grep -qx "Version: $VERSION" "$packages/$platform/ravczip-$VERSION.dist-info/METADATA" ||
      fail "$wheel's METADATA does not give the version $VERSION"
    # A compressed tag set (a.b) is one Tag line per tag.
    [ "$(sed -n 's/^Tag: //p' "$packages/$platform/ravczip-$VERSION.dist-info/WHEEL")" = \
      "$(printf 'py3-none-%s\n' ${platform//./ })" ] ||
      fail "$wheel's WHEEL does not give the tags of py3-none-$platform"
    grep -qx "Root-Is-Purelib: false" "$packages/$platform/ravczip-$VERSION.dist-info/WHEEL" ||
      fail "$wheel calls itself pure Python although it carries a library"
  done
}

# The wheel's tag manylinux_2_N promises that its library runs with glibc
# 2.N and later: N must be the highest GLIBC_2.N among the versions the
# library asks for (17 at least, the oldest manylinux_2_N tag pip knows).
# That it asks for nothing but glibc's versions, elf_check_library holds.
# check_wheel_platform WHEEL LIBRARY ARCH (the tag's machine, x86_64)
check_wheel_platform() {
  local wheel=$1 library=$2 arch=$3 platform highest claimed symbols
  platform=${wheel#"ravczip-$VERSION-py3-none-"}
  platform=${platform%.whl}
  highest=$(elf_version_needs "$library" | sed -n 's/^GLIBC_2\.\([0-9]*\).*/\1/p' | sort -n | tail -n 1)
  symbols=$(elf_glibc_symbols "$library" "$highest")
  claimed=${platform%%.*}
  claimed=${claimed#manylinux_2_}
  claimed=${claimed%_"$arch"}
  [ "$highest" -ge 17 ] || highest=17
  # pip releases from before manylinux_2_N know glibc 2.17 as manylinux2014.
  [ "$claimed" != 17 ] || [ "$platform" = "manylinux_2_17_$arch.manylinux2014_$arch" ] ||
    fail "$wheel claims glibc 2.17 without the tag manylinux2014_$arch beside manylinux_2_17_$arch"
  [ "$claimed" = "$highest" ] ||
    fail "$wheel says manylinux_2_$claimed, but its library asks for glibc 2.$highest at most ($symbols)"
  echo "release: $wheel: its library asks for glibc 2.$highest at most ($symbols), as its tag says" >&2
}

# Debian's python3 and every other Python 3 on the PATH, each once (by the
# interpreter it runs), that can make a virtual environment with pip.
wheel_pythons() {
  local candidate seen=" " real
  for candidate in "$PYTHON" $(type -ap python3) $(compgen -c | grep -x 'python3\.[0-9]*' | sort -u); do
    real=$("$candidate" -c 'import os, sys, venv, ensurepip; print(os.path.realpath(sys.executable))' 2>/dev/null) ||
      continue
    case "$seen" in *" $real "*) continue ;; esac
    seen="$seen$real "
    echo "$candidate"
  done
}

# The Linux wheel, installed offline with pip into a fresh venv of each
# Python (no system site packages), loads the library it carries.
check_wheel_installs() {
  local python count=0 venv site
  while read -r python; do
    count=$((count + 1))
    venv=$ROOT/wheel-venv-$count
    "$python" -m venv "$venv" || fail "$python could not make a venv"
    "$venv/bin/pip" install -q --no-index "$DIST/$LINUX_WHEEL" >/dev/null ||
      fail "pip of $python could not install $LINUX_WHEEL offline"
    site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')
    package_host "$LINUX_WHEEL under $python" "$site/ravczip/libravczip.so" \
      "$venv/bin/python" "$CONSUMERS/consumer.py"
    [ "$(cd "$ROOT" && "$venv/bin/python" -c 'import ravczip; print(ravczip.__version__)')" = "$VERSION" ] ||
      fail "ravczip.__version__ of $LINUX_WHEEL is not $VERSION"
    echo "release: $LINUX_WHEEL installed and loaded its library under $python ($("$venv/bin/python" -V))" >&2
    # The installed package's own annotations (py.typed): mypy takes
    # nothing from the source tree here.
    if [ "$count" -eq 1 ]; then
      (sample=$PWD/tests/python/typed_sample.py && cd "$ROOT" &&
        mypy --strict --no-incremental --python-executable "$venv/bin/python" "$sample" >"$venv.mypy.log" 2>&1) ||
        fail "mypy --strict does not pass the sample with the types of the installed $LINUX_WHEEL: $(cat "$venv.mypy.log")"
      echo "release: mypy --strict checks tests/python/typed_sample.py against the installed $LINUX_WHEEL" >&2
    fi
  done < <(wheel_pythons)
  [ "$count" -gt 0 ] || fail "no Python here can make a venv"
}

# The documented command, run from the project root in a venv of Debian's
# python3 that sees Debian's setuptools and wheel. No index is consulted.
install_python_package() {
  "$PYTHON" -m venv --system-site-packages "$ROOT/venv"
  PIP_NO_INDEX=1 "$ROOT/venv/bin/pip" install --no-build-isolation ./bindings/python >/dev/null ||
    fail "pip could not install bindings/python"
  [ "$("$ROOT/venv/bin/python" -c 'import importlib.metadata as m; print(m.version("ravczip"))')" = "$VERSION" ] ||
    fail "the Python package's version is not $VERSION"
}

# Builds an archive with the venv's module, run from a folder without the
# module, and checks that it loaded expected_library; a third argument is
# given to the module as RAVCZIP_LIBRARY.
python_builds_archive() {
  local zip=$1 expected_library=$2 environment=(-u RAVCZIP_LIBRARY) loaded
  [ $# -lt 3 ] || environment=(RAVCZIP_LIBRARY="$3")
  loaded=$(cd "$ROOT" && env "${environment[@]}" "$ROOT/venv/bin/python" "$CONSUMERS/consumer.py" "$zip") ||
    fail "the installed Python module could not build an archive"
  [ "$loaded" = "$expected_library" ] || fail "the Python module loaded $loaded, not $expected_library"
  unzip -tq "$zip" >/dev/null || fail "unzip rejects the Python module's archive"
  [ "$(unzip -p "$zip" consumer.txt)" = "installed and found" ] || fail "the Python archive's content"
}

python_names_the_three_ways() {
  local message
  if message=$(cd "$ROOT" && env -u RAVCZIP_LIBRARY "$ROOT/venv/bin/python" \
    -c 'import ravczip; ravczip.Archive()' 2>&1); then
    fail "the Python module loaded a library although none is installed"
  fi
  for way in RAVCZIP_LIBRARY "beside this module" "system's library search"; do
    printf '%s' "$message" | grep -q "$way" || fail "the load error does not mention '$way': $message"
  done
}

# The aarch64 wheel installed by pip in Debian's arm64 Python (pip install
# --target, --isolated from this machine's pip settings) builds an archive
# with the library it carries; that pip refuses the x86-64 wheel.
check_arm64_wheel() {
  local root target=$ROOT/arm64-wheel loaded x64=${LINUX_WHEEL#"ravczip-$VERSION-py3-none-"}
  x64=$ROOT/packages/${x64%.whl}/ravczip/libravczip.so
  root=$(arm64_sysroot python "${ARM64_PYTHON_PINS[@]}")
  rm -rf "$target"
  mkdir -p "$target"
  logged_run "$target/pip.log" qemu-aarch64-static -L "$root" "$root/$ARM64_PYTHON" -m pip --isolated install \
    --no-index --no-cache-dir --no-compile --target "$target/site" "$DIST/$ARM64_WHEEL"
  if qemu-aarch64-static -L "$root" "$root/$ARM64_PYTHON" -m pip --isolated install --no-index --no-cache-dir \
    --target "$target/x64" "$DIST/$LINUX_WHEEL" >"$target/pip-x64.log" 2>&1; then
    fail "the arm64 Python's pip installed the x86-64 wheel $LINUX_WHEEL"
  fi
  grep -q 'is not a supported wheel on this platform' "$target/pip-x64.log" ||
    fail "the arm64 Python's pip refused $LINUX_WHEEL, but not for its platform: $(tail -n 3 "$target/pip-x64.log")"
  loaded=$(cd "$ROOT" && env -u RAVCZIP_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$target/site" PYTHONDONTWRITEBYTECODE=1 \
    qemu-aarch64-static -L "$root" "$root/$ARM64_PYTHON" "$CONSUMERS/consumer.py" "$target/python.zip") ||
    fail "$ARM64_WHEEL, installed in the arm64 Python, could not build an archive"
  [ "$loaded" = "$target/site/ravczip/libravczip.so" ] || fail "$ARM64_WHEEL loaded $loaded, not the library it carries"
  check_archive "$target/python.zip" true
  echo "release: $ARM64_WHEEL installed by the arm64 Python's pip and built an archive; that pip refuses $LINUX_WHEEL" >&2
  arm64_swapped_copy "$target/site" "$target/swapped" ravczip/libravczip.so "$x64"
  arm64_expect_refused "$ARM64_WHEEL in the arm64 Python" env -C "$ROOT" -u RAVCZIP_LIBRARY PYTHONPATH="$target/swapped" \
    PYTHONDONTWRITEBYTECODE=1 qemu-aarch64-static -L "$root" "$root/$ARM64_PYTHON" "$CONSUMERS/consumer.py" \
    "$target/swapped.zip"
}
