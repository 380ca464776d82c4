# Wine for the Windows hosts: one prefix under build/ shared by every stage
# that runs Windows programs. Source this file from the project root; the
# sourcing script defines fail.
export WINEPREFIX="$PWD/build/hosts-wine/prefix" WINEDEBUG=-all
# No Mono or Gecko installer dialogs when the prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml="

wine_prepare() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot -i >/dev/null 2>&1 || fail "wineboot could not create $WINEPREFIX"
  fi
}

# Runs, in the folder work, a host that loads ravczip.dll by name with
# LoadLibrary, as a program in another language would, and checks the
# archive it builds with unzip.
wine_run_load_host() {
  local arch=$1 dll=$2 work=$3 cc
  cc=$(command -v "$arch-w64-mingw32-gcc-win32" || command -v "$arch-w64-mingw32-gcc")
  rm -rf "$work"
  mkdir -p "$work"
  "$cc" -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -static -Iinclude -o "$work/host.exe" tests/windows/load_host.c
  cp "$dll" "$work/"
  (cd "$work" && wine host.exe out.zip) || fail "$arch host of $dll failed under Wine"
  unzip -tq "$work/out.zip" >&2 || fail "unzip rejects the $arch host's archive"
  python3 tests/windows/check_options_archive.py "$work/out.zip" ||
    fail "the $arch host's archive does not hold what its options said"
  [ "$(unzip -p "$work/out.zip" hello.txt)" = "Hello from a Windows host" ] ||
    fail "hello.txt in the $arch host's archive has the wrong content"
}

# Prints the example NAME of docs/windows.md, the fenced block after the line
# <!-- example: NAME -->, for a stage to run it as a reader would.
windows_doc_example() {
  local text
  text=$(awk -v marker="<!-- example: $1 -->" '
    $0 == marker { armed = 1; next }
    armed && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' docs/windows.md)
  [ -n "$text" ] || fail "docs/windows.md has no example $1"
  printf '%s\n' "$text"
}

# Checks the archive of an example of docs/windows.md: hello.txt alone, with
# the text the examples write.
check_doc_example_archive() {
  local archive=$1 what=$2
  unzip -tq "$archive" >/dev/null || fail "unzip rejects $what's hello.zip"
  [ "$(unzip -Z1 "$archive")" = hello.txt ] || fail "$what's hello.zip holds other entries than hello.txt"
  unzip -p "$archive" hello.txt | cmp -s - <(printf 'Hello from Windows\r\n') ||
    fail "hello.txt in $what's hello.zip has the wrong content"
}
