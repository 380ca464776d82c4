'use strict';
// Reads the archive on standard input with yauzl, a ZIP reader from the npm
// registry, and prints the same JSON object as read_zip.py: each entry's
// stored name bytes and contents (both hex), compressed size and header
// fields, in the central directory's order; or exits 1 naming the damage. It serves where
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
    const date = entry.lastModFileDate;
    const time = entry.lastModFileTime;
    const extra = Buffer.concat(entry.extraFields.map(({ id, data: field }) => {
      const header = Buffer.alloc(4);
      header.writeUInt16LE(id, 0);
      header.writeUInt16LE(field.length, 2);
      return Buffer.concat([header, field]);
    }));
    entries.push({
      name: entry.fileName.toString('hex'), data: data.toString('hex'), compressed: entry.compressedSize,
      flags: entry.generalPurposeBitFlag, method: entry.compressionMethod,
      time: [1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2],
      host: entry.versionMadeBy >> 8, external: entry.externalFileAttributes, extra: extra.toString('hex'),
    });
  }
  process.stdout.write(JSON.stringify({ entries }));
}

main().catch((error) => {
  process.stderr.write(`${error.message}\n`);
  process.exit(1);
});
