# The release's version, set once in project(ravczip VERSION ...), and the
# names of the artifacts that scripts/package.sh writes into dist/. Source
# this file from the project root.
VERSION=$(sed -n 's/^project(ravczip VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
VERSION_MAJOR=${VERSION%%.*}
# The archives that are no Python packages carry a word after the version:
# pip takes any NAME-VERSION.tar.gz, .tgz or .zip beside the wheels for a
# source package of NAME and, where no wheel fits, tries to build it.
SOURCE_ARCHIVE=ravczip-$VERSION-source.tar.gz
NPM_TARBALL=ravczip-$VERSION-npm.tgz

# Whether the project root is a git clone of its own. An unpacked source
# archive has no .git of its own, but may lie inside another clone, whose
# commits are not the project's.
is_project_clone() {
  local top
  top=$(git rev-parse --show-toplevel 2>/dev/null) && [ "$top" -ef "$PWD" ]
}

# Writes $SOURCE_ARCHIVE into the given folder: `git archive` of the commit
# (its files under ravczip-$VERSION/), so only a clone of the project has one
# to give.
write_source_archive() {
  local name=ravczip-$VERSION
  if ! is_project_clone; then
    echo "package: not a git clone of the project, so no source archive" >&2
    return 0
  fi
  # The other artifacts are built from the working tree, this one from the
  # commit: a difference between the two would pass unseen into a release.
  git diff --quiet HEAD -- ||
    echo "package: the working tree has changes that are not committed;" \
      "$SOURCE_ARCHIVE holds the commit without them, the other artifacts are built with them" >&2
  git archive --format=tar --prefix="$name/" HEAD | gzip -9n >"$1/$SOURCE_ARCHIVE"
}
