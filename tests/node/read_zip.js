'use strict';
// Reads the archive on standard input with yauzl, a ZIP reader from the npm
// registry, and prints the same JSON object as read_zip.py: each entry's
// stored name bytes and contents (both hex) and compressed size, in the
// central directory's order; or exits 1 naming the damage. It serves where
// Python cannot be started: node.exe under Wine. yauzl checks the records
// and each entry's size; the CRC, which it leaves alone, is checked here.
// Argument: a folder from which require finds yauzl.
const fs = require('node:fs');
const zlib = require('node:zlib');

const yauzl = require(require.resolve('yauzl', { paths: [process.argv[2]] }));

async function readEntry(zipfile, entry) {
  const chunks = [];
  for await (const chunk of await zipfile.openReadStreamPromise(entry)) chunks.push(chunk);
  return Buffer.concat(chunks);
}

async function main() {
  const zipfile = await yauzl.fromBufferPromise(fs.readFileSync(0), { lazyEntries: true, decodeStrings: false });
  const entries = [];
  for await (const entry of zipfile.eachEntry()) {
    const data = await readEntry(zipfile, entry);
    if (zlib.crc32(data) !== entry.crc32) throw new Error(`entry ${entries.length}: CRC mismatch`);
    entries.push({ name: entry.fileName.toString('hex'), data: data.toString('hex'), compressed: entry.compressedSize });
  }
  process.stdout.write(JSON.stringify({ entries }));
}

main().catch((error) => {
  process.stderr.write(`${error.message}\n`);
  process.exit(1);
});
