# Checks of the source archive: it holds the commit's files, pip takes
# nothing in dist/ for a source package, and packaging the unpacked archive
# inside a clone gives no source archive of that clone.

check_source_archive() {
  local name=ravczip-$VERSION
  if ! is_project_clone; then
    echo "release: not a git clone of the project, so there is no source archive to check" >&2
    return 0
  fi
  expect_listing "$SOURCE_ARCHIVE" "$(tar -tzf "$DIST/$SOURCE_ARCHIVE" | grep -v '/$')" \
    "$(git ls-tree -r --name-only HEAD | sed "s|^|$name/|")"
}

# pip, given dist/ as a place to find packages, takes the Linux wheel and
# nothing else: no other archive there has a name that it would take for a
# source package of ravczip and try to build where no wheel fits.
check_pip_finds_only_wheels() {
  local out=$ROOT/pip-download output
  "$PYTHON" -m venv "$ROOT/pip-venv" || fail "$PYTHON could not make a venv"
  # The machine's pip settings (another --find-links, say) are left out.
  local pip=(env -u PIP_FIND_LINKS -u PIP_INDEX_URL PIP_CONFIG_FILE=/dev/null "$ROOT/pip-venv/bin/pip")
  "${pip[@]}" download -q --no-index --find-links "$DIST" -d "$out" ravczip >&2 ||
    fail "pip download --no-index --find-links dist ravczip failed"
  [ "$(ls "$out")" = "$LINUX_WHEEL" ] || fail "pip download took $(ls "$out" | tr '\n' ' ')instead of $LINUX_WHEEL"
  if output=$("${pip[@]}" download --no-index --find-links "$DIST" --no-binary :all: -d "$out/sources" ravczip 2>&1); then
    fail "pip took a file of dist/ for a source package of ravczip: $(ls "$out/sources")"
  fi
  printf '%s' "$output" | grep -q "No matching distribution found for ravczip" ||
    fail "pip, asked for a source package, did not just find none: $output"
  echo "release: pip finds $LINUX_WHEEL in dist/ and no source package" >&2
}

# The source archive unpacked here lies inside this clone, whose commits
# are not its own: packaging from it must give no source archive at all,
# rather than one of the clone around it.
check_unpacked_source_gives_no_archive() {
  local tree=$ROOT/source/ravczip-$VERSION out=$ROOT/source/dist
  is_project_clone || return 0
  mkdir -p "$out"
  tar -xzf "$DIST/$SOURCE_ARCHIVE" -C "$ROOT/source"
  (cd "$tree" && . scripts/lib/release.sh && write_source_archive "$out" 2>/dev/null)
  [ -z "$(ls -A "$out")" ] ||
    fail "packaging an unpacked source archive inside a clone wrote $(ls "$out") from that clone"
}
