# What the release checks share: the stage's fail, listings, logged runs,
# and the consumers and package hosts that build an archive with an
# installed library. Each other file of this folder checks one kind of
# artifact. scripts/stages/release.sh sets the variables they read (ROOT,
# its work folder; DIST; the artifacts' names; the hosts and tools it
# uses), sources them all and runs their checks in order.

fail() {
  echo "release: $*" >&2
  exit 1
}

# Compares a listing (one path a line) with the expected one and shows the
# difference.
expect_listing() {
  local what=$1 actual=$2 expected=$3
  if ! diff -u <(printf '%s\n' "$expected" | sed '/^$/d' | sort) <(printf '%s\n' "$actual" | sort) >&2; then
    fail "$what does not hold the expected files (- missing, + unexpected)"
  fi
}

# Runs a consumer (the command after ZIP, given ZIP) and checks the
# archive it writes. check_archive ZIP COMMAND...
check_archive() {
  local zip=$1
  shift
  "$@" "$zip" || fail "$1 failed"
  unzip -tq "$zip" >/dev/null || fail "unzip rejects the archive of $1"
  [ "$(unzip -p "$zip" consumer.txt)" = "installed and found" ] || fail "$1: wrong content"
}

# Runs a command with its output in a log, shown only if it fails.
logged_run() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || {
    tail -n 40 "$log" >&2
    fail "$* failed (its output ends above and is in $log)"
  }
}

# Every other file is the first one, byte for byte.
same_file() {
  local first=$1 other
  shift
  for other in "$@"; do
    cmp -s "$first" "$other" || fail "${other#"$ROOT"/} differs from ${first#"$ROOT"/}"
  done
}

# Runs a host of an installed package (the command after the first two
# arguments, given the archive to write) with RAVCZIP_LIBRARY unset: once
# with nothing in LD_LIBRARY_PATH, once with the unpacked Linux tree's
# library there, which the package's own must still come before. Checks the
# archive and that the host reports the library as coming from expected.
package_host() {
  local what=$1 expected=$2 zip loaded search environment
  shift 2
  for search in "" "$(dirname "$UNPACKED_LIBRARY")"; do
    zip=$ROOT/packages/$(printf '%s' "$what" | tr -c 'A-Za-z0-9.\n' '-')${search:+-searched}.zip
    environment=(-u RAVCZIP_LIBRARY -u LD_LIBRARY_PATH)
    [ -z "$search" ] || environment+=(LD_LIBRARY_PATH="$search")
    loaded=$(cd "$ROOT" && env "${environment[@]}" "$@" "$zip") ||
      fail "$what could not build an archive${search:+ with $search in LD_LIBRARY_PATH}"
    [ "$loaded" = "$expected" ] ||
      fail "$what loaded $loaded, not its own $expected${search:+, with $search in LD_LIBRARY_PATH}"
    unzip -tq "$zip" >/dev/null || fail "unzip rejects the archive of $what"
    [ "$(unzip -p "$zip" consumer.txt)" = "installed and found" ] || fail "$what: wrong content"
  done
}

# The C interface's manual pages as the source tree has them (man/*.3),
# under share/man/man3/, each with the given suffix.
man3_pages() {
  local page
  for page in man/*.3; do
    printf 'share/man/man3/%s%s\n' "$(basename "$page")" "$1"
  done
}
