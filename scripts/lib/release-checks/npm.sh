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

# The npm package's arm64 library, loaded by the arm64 Python: no arm64
# Node.js starts under this qemu.
check_arm64_npm_library() {
  local root target=$ROOT/arm64-wheel
  root=$(arm64_sysroot python "${ARM64_PYTHON_PINS[@]}")
  (cd "$ROOT" && env RAVCZIP_LIBRARY="$ROOT/packages/npm/package/prebuilds/linux-arm64/libravczip.so" \
    PYTHONPATH="$target/site" PYTHONDONTWRITEBYTECODE=1 qemu-aarch64-static -L "$root" "$root/$ARM64_PYTHON" \
    "$CONSUMERS/consumer.py" "$target/npm.zip") >/dev/null || fail "the arm64 Python could not load the npm package's arm64 library"
  check_archive "$target/npm.zip" true
}
