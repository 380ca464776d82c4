# The release's version, set once in project(ravczip VERSION ...), and the
# names of the artifacts that scripts/package.sh writes into dist/. Source
# this file from the project root.
VERSION=$(sed -n 's/^project(ravczip VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
VERSION_MAJOR=${VERSION%%.*}
