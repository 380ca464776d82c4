#!/usr/bin/env bash
# The declarations of bindings/node (index.d.ts, named by package.json's
# "types"): tsc --strict --noEmit over tests/node/types_sample.ts, which
# imports the package by its name; then the sample compiled and run.
# TypeScript and Node.js's own declarations come from the npm registry as
# tarballs checked against the pinned integrity, fetched once per machine
# into ${XDG_CACHE_HOME:-~/.cache}/ravczip/typescript.
#   check_types.sh SOURCE_DIR NODE_PATH WORK_DIR
# NODE_PATH is the folder in which ravczip links to bindings/node.
set -euo pipefail
SOURCE=$1
NODE_PATH_DIR=$2
WORK=$3
. "$SOURCE/scripts/lib/deps.sh"

# name@version and npm's integrity for each; undici-types is what this
# @types/node depends on.
declare -A PACKAGES=(
  [typescript@5.6.3]=sha512-hjcS1mhfuyi4WW8IWtjP7brDrG2cuDZukyrYrSauoXGNgx0S7zceP07adYkJycEr56BOUTNPzbInooiN3fn1qw==
  [@types/node@20.17.10]=sha512-/jrvh5h6NXhEauFFexRin69nA0uHJ5gwk4iDivp/DeoEua3uwCUto6PC86IpRITBOs4+6i2I56K5x5b6WYGXHA==
  [undici-types@6.19.8]=sha512-ve2KP6f/JnbPBFyobGHuerC9g1FYGn/F8n1LWTwNxCEzd6IfqTwUQcNXgEtmmQ6DlRrC1hrSrBnCZPokRrDHjw==
)
TREE=${XDG_CACHE_HOME:-$HOME/.cache}/ravczip/typescript/$(printf '%s\n' "${!PACKAGES[@]}" | sort | tr '/' '+' | paste -sd_)

# One node_modules folder holding them all, as npm would lay it out.
if [ ! -f "$TREE/node_modules/typescript/bin/tsc" ]; then
  rm -rf "$TREE.part"
  for package in "${!PACKAGES[@]}"; do
    folder=$TREE.part/node_modules/${package%@*}
    mkdir -p "$folder"
    npm_pack_verified "$package" "${PACKAGES[$package]}" "$folder"
    tar -xzf "$folder"/*.tgz -C "$folder" --strip-components=1
    rm "$folder"/*.tgz
  done
  rm -rf "$TREE"
  mv "$TREE.part" "$TREE"
fi

rm -rf "$WORK"
mkdir -p "$WORK"
cat >"$WORK/tsconfig.json" <<JSON
{
  "compilerOptions": {
    "strict": true, "target": "es2022", "lib": ["es2022", "esnext.disposable"],
    "module": "commonjs", "moduleResolution": "node10",
    "types": ["node"], "typeRoots": ["$TREE/node_modules/@types"],
    "paths": { "ravczip": ["$NODE_PATH_DIR/ravczip"] },
    "outDir": "$WORK/out"
  },
  "files": ["$SOURCE/tests/node/types_sample.ts"]
}
JSON
TSC=$TREE/node_modules/typescript/bin/tsc
node "$TSC" -p "$WORK/tsconfig.json" --noEmit
node "$TSC" -p "$WORK/tsconfig.json"
cd "$WORK" && NODE_PATH=$NODE_PATH_DIR node out/types_sample.js
python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; print(len(z.namelist()), "entries")' \
  sample.zip
