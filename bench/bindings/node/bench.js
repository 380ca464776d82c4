'use strict';
// Node.js writers for the bindings benchmark (interface: bench/bindings/run.py).
//   node bench.js ravczip|fflate|jszip COUNTxSIZE TEXT_FILE OUT_ZIP
// fflate and JSZip come from bench/js's package, the binding from bindings/node.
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

const WRITERS = { ravczip: withRavczip, fflate: withFflate, jszip: withJszip };

async function main() {
  const [writer, workload, text, out] = process.argv.slice(2);
  const [count, size] = workload.split('x').map(Number);
  const build = WRITERS[writer];
  if (!build) throw new Error(`unknown writer ${writer}`);
  const file = fs.readFileSync(text);
  if (file.length < count * size) throw new Error(`${text} holds fewer than ${count * size} bytes`);
  const entries = Array.from({ length: count }, (_, i) =>
    [String(i).padStart(6, '0') + '.txt', file.subarray(i * size, (i + 1) * size)]);
  if (writer === 'ravczip') new Archive().close(); // loads the library before the clock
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
