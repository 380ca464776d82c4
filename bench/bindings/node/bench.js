'use strict';
// Node.js writers for the bindings benchmark (interface: bench/bindings/run.py).
//   node bench.js ravczip|ravczip-options|koffi|fflate|jszip COUNTxSIZE TEXT_FILE OUT_ZIP
// fflate and JSZip come from bench/js's package, the binding from bindings/node.
// koffi calls the exports as a host without the binding would, through the
// koffi the binding uses: the prototypes declared, the string name and the
// Buffer passed as they are, the result checked on every call.
// ravczip-options is the binding with options on every entry, which take
// the other export; they leave the library's work unchanged (level 9 is
// the default level, a mode only fills two header fields).
const fs = require('node:fs');
const path = require('node:path');
const { createRequire } = require('node:module');
const { performance } = require('node:perf_hooks');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const peers = createRequire(path.join(ROOT, 'bench', 'js', 'package.json'));
const { Archive } = require(path.join(ROOT, 'bindings', 'node'));

function withRavczip(entries) {
  const archive = new Archive();
  try {
    for (const [name, data] of entries) archive.add(name, data);
    return archive.toBuffer();
  } finally {
    archive.close();
  }
}

function withRavczipOptions(entries) {
  const archive = new Archive();
  try {
    for (const [name, data] of entries) archive.add(name, data, { level: 9, mode: 0o100644 });
    return archive.toBuffer();
  } finally {
    archive.close();
  }
}

let bare = null;

function bareLibrary() {
  const koffi = createRequire(path.join(ROOT, 'bindings', 'node', 'package.json'))('koffi');
  const lib = koffi.load(process.env.RAVCZIP_LIBRARY, { deep: true });
  return {
    initialize: lib.func('void *CZIPInitialize(int32_t initialSize)'),
    finalize: lib.func('int32_t CZIPFinalize(void *handle)'),
    add: lib.func('int32_t CZIPDoAction(void *handle, const char *name, const void *data, int32_t dataSize)'),
    size: lib.func('int32_t CZIPGetSizeBuffer(void *handle, _Out_ int32_t *archiveSize)'),
    buffer: lib.func('int32_t CZIPGetBuffer(void *handle, _Out_ void *buffer, int32_t bufferSize)'),
  };
}

function withKoffi(entries) {
  const handle = bare.initialize(0);
  for (const [name, data] of entries) {
    if (bare.add(handle, name, data, data.length) !== 0) throw new Error('CZIPDoAction failed');
  }
  const length = [0];
  bare.size(handle, length);
  const zip = Buffer.allocUnsafe(length[0]);
  if (bare.buffer(handle, zip, length[0]) !== 0) throw new Error('CZIPGetBuffer failed');
  bare.finalize(handle);
  return zip;
}

function withFflate(entries) {
  const { zipSync } = peers('fflate');
  const files = {};
  for (const [name, data] of entries) files[name] = [data, { level: 9 }];
  return zipSync(files, { level: 9 });
}

async function withJszip(entries) {
  const JSZip = peers('jszip');
  const zip = new JSZip();
  for (const [name, data] of entries) zip.file(name, data, { binary: true });
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE', compressionOptions: { level: 9 } });
}

const WRITERS = {
  ravczip: withRavczip, 'ravczip-options': withRavczipOptions, koffi: withKoffi, fflate: withFflate, jszip: withJszip,
};

async function main() {
  const [writer, workload, text, out] = process.argv.slice(2);
  const [count, size] = workload.split('x').map(Number);
  const build = WRITERS[writer];
  if (!build) throw new Error(`unknown writer ${writer}`);
  const file = fs.readFileSync(text);
  if (file.length < count * size) throw new Error(`${text} holds fewer than ${count * size} bytes`);
  const entries = Array.from({ length: count }, (_, i) =>
    [String(i).padStart(6, '0') + '.txt', file.subarray(i * size, (i + 1) * size)]);
  // Each loads the library before the clock.
  if (writer.startsWith('ravczip')) new Archive().close();
  else if (writer === 'koffi') bare = bareLibrary();
  const start = performance.now();
  const archive = await build(entries);
  const seconds = (performance.now() - start) / 1000;
  fs.writeFileSync(out, archive);
  console.log(JSON.stringify({ seconds, archive_bytes: archive.length }));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
