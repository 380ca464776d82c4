# Checks of dist/ as a whole: SHA256SUMS against the files and the files
# against the release's list; package.sh refusing a dist/ with files it did
# not write and keeping dist/ as it was when it fails; and the same bytes
# from the same sources built elsewhere.

check_checksums() {
  local listed present
  (cd "$DIST" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match dist/"
  listed=$(sed 's/^[0-9a-f]\{64\}  //' "$DIST/SHA256SUMS")
  present=$(cd "$DIST" && ls -1 | grep -vx SHA256SUMS)
  expect_listing SHA256SUMS "$listed" "$present"
  expect_listing dist/ "$present" "$(! is_project_clone || echo "$SOURCE_ARCHIVE")
ravczip-$VERSION-linux-x86_64.tar.gz
ravczip-$VERSION-linux-aarch64.tar.gz
ravczip-$VERSION-windows-x86_64.zip
ravczip-$VERSION-windows-i686.zip
Ravczip.$VERSION.nupkg
$(for package in "${DEB_PACKAGES[@]}"; do printf '%s\n' "${package}_${DEB_VERSION}_$DEB_ARCH.deb" "${package}_${DEB_VERSION}_arm64.deb"; done)
$(printf '%s\n' "${WHEELS[@]}")
$NPM_TARBALL
ravczip-$VERSION.jar
ravczip-$VERSION.pom"
}

# Whether a message names a path as a whole, in a list that spaces separate
# and a ';' ends.
names_path() {
  case "$1" in *"$2 "* | *"$2;"*) return 0 ;; esac
  return 1
}

# package.sh clears dist/ of its own artifacts only, of this version or an
# earlier one; anything else there stops it before it removes a single file.
# Tried on a copy of the scripts, which refuses before building anything.
check_package_refuses_foreign_files() {
  local copy=$ROOT/package-refusal file before output
  local own=("$SOURCE_ARCHIVE" "${DEB_PACKAGES[0]}_${DEB_VERSION}_$DEB_ARCH.deb" SHA256SUMS
    ravczip-0.0.1-windows-i686.zip "ravczip-tools_0.0.1-1_$DEB_ARCH.deb" ravczip-0.0.1-py3-none-win32.whl
    "ravczip-0.0.1-py3-none-manylinux_2_17_x86_64.manylinux2014_x86_64.whl" "$NPM_TARBALL" ravczip-0.0.1.tgz
    ravczip-0.0.1.tar.gz ravczip-0.0.1.jar ravczip-0.0.1.pom)
  local foreign=(notes.txt "$SOURCE_ARCHIVE.asc" ravczip-notes.txt "ravczip-$VERSION-py3-none-any.whl")
  mkdir -p "$copy/dist"
  # The files whose versions package.sh compares before it builds.
  cp -r --parents scripts CMakeLists.txt bindings/python/pyproject.toml bindings/node/package.json \
    bindings/java/pom.xml "$copy/"
  for file in "${own[@]}" "${foreign[@]}"; do
    echo "$file" >"$copy/dist/$file"
  done
  before=$(cd "$copy/dist" && sha256sum -- *)
  if output=$(bash "$copy/scripts/package.sh" 2>&1); then
    fail "package.sh ran although dist/ holds files it did not write"
  fi
  for file in "${foreign[@]}"; do
    names_path "$output" "$copy/dist/$file" || fail "package.sh does not name dist/$file: $output"
  done
  for file in "${own[@]}"; do
    if names_path "$output" "$copy/dist/$file"; then
      fail "package.sh takes its own dist/$file for someone else's: $output"
    fi
  done
  [ "$(cd "$copy/dist" && sha256sum -- *)" = "$before" ] || fail "package.sh refused but changed dist/"
  check_failed_package_keeps_dist "$copy" "${foreign[@]}"
}

# What a folder holds, folders and dot files included, with the contents.
folder_state() {
  (cd "$1" && find . -mindepth 1 -printf '%P %y %m\n' | sort && find . -type f -exec sha256sum {} + | sort)
}

# A run that fails half-way (here the copy's build, which has no sources)
# leaves dist/ as it was: the earlier output neither removed nor mixed with
# new files, nothing of its own steps left there, and nothing new in the
# tree but build/.
check_failed_package_keeps_dist() {
  local copy=$1 file before tree output
  shift
  for file in "$@"; do
    rm -- "$copy/dist/$file"
  done
  before=$(folder_state "$copy/dist")
  tree=$(cd "$copy" && find . -path ./build -prune -o -print | sort)
  if output=$(bash "$copy/scripts/package.sh" 2>&1); then
    fail "package.sh succeeded in a copy without the library's sources"
  fi
  [ "$(folder_state "$copy/dist")" = "$before" ] ||
    fail "package.sh failed but changed dist/: $(ls -A "$copy/dist" | tr '\n' ' '); its output: $output"
  [ "$(cd "$copy" && find . -path ./build -prune -o -print | sort)" = "$tree" ] ||
    fail "package.sh failed and left files outside build/: $(cd "$copy" &&
      diff <(printf '%s\n' "$tree") <(find . -path ./build -prune -o -print | sort) | sed -n 's/^> //p' | tr '\n' ' ')"
}

# A copy in COPY of the tree that package.sh sees: in a clone, a clone of the same
# commit with the working tree's files over it (changes not yet committed
# included, the way package.sh builds them); else the files as they are.
copy_tree() {
  local copy=$1 file
  if is_project_clone; then
    git clone -q --no-checkout "$PWD" "$copy"
    git -C "$copy" checkout -q --detach "$(git rev-parse HEAD)"
    git ls-files -z -co --exclude-standard | tar --null -T - --ignore-failed-read -cf - 2>/dev/null |
      tar -x --no-same-permissions -f - -C "$copy"
    while IFS= read -r -d '' file; do
      rm -f -- "$copy/$file"
    done < <(git ls-files -z -d)
  else
    mkdir -p "$copy"
    tar --exclude=./build --exclude=./dist -cf - . | tar -x --no-same-permissions -f - -C "$copy"
  fi
}

# The same sources give the same bytes, built elsewhere (a longer path) and
# under another umask: every artifact but the Windows archives, whose
# entries keep the times of files older than SOURCE_DATE_EPOCH, for which
# the entries and their contents must agree.
check_reproducible() {
  local copy=$ROOT/rebuild/a-folder-with-a-longer-name-than-the-first/ravczip file
  # Checked out as a user with umask 002 would have it: files group-writable.
  (umask 002 && copy_tree "$copy" && cd "$copy" && RAVCZIP_MAINTAINER=$MAINTAINER logged_run "$ROOT/rebuild.log" bash scripts/package.sh)
  expect_listing "the rebuilt dist/" "$(ls -1 "$copy/dist")" "$(ls -1 "$DIST")"
  for file in "$DIST"/*; do
    file=${file##*/}
    case "$file" in
      SHA256SUMS) ;;
      *.zip)
        cmp -s <(unzip -Z1 "$DIST/$file" && unzip -p "$DIST/$file" | sha256sum) \
          <(unzip -Z1 "$copy/dist/$file" && unzip -p "$copy/dist/$file" | sha256sum) ||
          fail "$file rebuilt elsewhere holds other entries or contents" ;;
      *) cmp -s "$DIST/$file" "$copy/dist/$file" ||
        fail "$file rebuilt in $copy under umask 002 differs; compare it with dist/$file (diffoscope shows where)" ;;
    esac
  done
  echo "release: dist/ rebuilt in another folder under umask 002 gives the same bytes (the Windows archives the same entries)" >&2
}
