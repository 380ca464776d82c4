# Checks of the npm package: its contents and package.json, and the package
# installed into a fresh folder loading its own library.

# Unpacks the npm package under $ROOT/packages/npm and checks what it
# holds: the module, its inline types (index.d.ts), the licence, a
# package.json that names the release, and the library of every platform
# in its place.
unpack_npm_package() {
  local packages=$ROOT/packages
  expect_listing "$NPM_TARBALL" "$(tar -tzf "$DIST/$NPM_TARBALL")" "$(printf 'package/%s\n' \
    LICENSE README.md index.js index.d.ts package.json prebuilds/linux-x64/libravczip.so prebuilds/linux-arm64/libravczip.so prebuilds/win32-x64/ravczip.dll \
    prebuilds/win32-ia32/ravczip.dll)"
  mkdir -p "$packages/npm"
  tar -xzf "$DIST/$NPM_TARBALL" -C "$packages/npm"
  "$PYTHON" - "$packages/npm/package/package.json" "$VERSION" <<'EOF2' || fail "the npm package's package.json"
import json, sys
package = json.load(open(sys.argv[1]))
problems = [text for bad, text in [
    (package.get("name") != "ravczip", "its name is not ravczip"),
    (package.get("version") != sys.argv[2], "its version is not " + sys.argv[2]),
    (package.get("private", False), "it is private"),
    ("koffi" not in package.get("dependencies", {}), "it does not depend on koffi"),
    (package.get("types") != "index.d.ts", "its types are not index.d.ts"),
] if bad]
if problems:
    sys.exit("package.json: " + "; ".join(problems))
EOF2
}

# The npm package, installed into a fresh folder with koffi from the npm
# registry, loads its prebuilt library.
check_npm_install() {
  local folder=$ROOT/packages/npm-host
  command -v npm >/dev/null || fail "npm is not on the PATH"
  mkdir -p "$folder"
  (cd "$folder" && npm install --no-audit --no-fund --loglevel=error "$DIST/$NPM_TARBALL" >/dev/null) ||
    fail "npm could not install $NPM_TARBALL"
  cp "$CONSUMERS/consumer.js" "$folder/"
  package_host "$NPM_TARBALL" "$folder/node_modules/ravczip/prebuilds/linux-x64/libravczip.so" \
    node "$folder/consumer.js"
}

# The npm package installed by npm for Linux arm64 (koffi's arm64 module
# from the npm registry) into a fresh folder, run by npm's arm64 node under
# the emulator, with its loader and C library from a sysroot of Debian's
# arm64 packages: it loads the library of its prebuilds/linux-arm64/. Then
# once more with the x86-64 library there, which must be refused.
check_arm64_npm_install() {
  local folder=$ROOT/packages/npm-arm64-host root node loaded library
  root=$(arm64_sysroot node "${ARM64_NODE_PINS[@]}")
  node=$(arm64_node)
  mkdir -p "$folder"
  (cd "$folder" && npm install --os=linux --cpu=arm64 --no-audit --no-fund --loglevel=error "$DIST/$NPM_TARBALL" >/dev/null) ||
    fail "npm could not install $NPM_TARBALL for linux-arm64"
  cp "$CONSUMERS/consumer.js" "$folder/"
  library=$folder/node_modules/ravczip/prebuilds/linux-arm64/libravczip.so
  loaded=$(cd "$ROOT" && env -u RAVCZIP_LIBRARY -u LD_LIBRARY_PATH qemu-aarch64-static -L "$root" "$node" \
    "$folder/consumer.js" "$folder/arm64.zip") || fail "$NPM_TARBALL could not build an archive in the arm64 node"
  [ "$loaded" = "$library" ] || fail "$NPM_TARBALL loaded $loaded in the arm64 node, not its own $library"
  check_archive "$folder/arm64.zip" true
  echo "release: $NPM_TARBALL, installed for linux-arm64, built an archive in npm's arm64 node with its own library" >&2
  cp "$library" "$folder/libravczip.arm64"
  cp "$ROOT/packages/npm/package/prebuilds/linux-x64/libravczip.so" "$library"
  arm64_expect_refused "$NPM_TARBALL in the arm64 node" env -C "$ROOT" -u RAVCZIP_LIBRARY qemu-aarch64-static \
    -L "$root" "$node" "$folder/consumer.js" "$folder/swapped.zip"
  cp "$folder/libravczip.arm64" "$library"
}
