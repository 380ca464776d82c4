'use strict';
// Writes the archive of one fixed input, built through the binding (see
// helpers.js), to the file named by the argument. The windows-node stage
// compares the DLL's archive with the Linux library's: apart from the time
// stamps the two must be the same bytes.
const fs = require('node:fs');
const { BINDING, wordText } = require('./helpers');

const { Archive } = require(BINDING);

// Bytes that hardly compress, the same every time.
function noise(length) {
  let seed = 2463534242;
  return Buffer.from(Array.from({ length }, () => {
    seed ^= seed << 13; seed ^= seed >>> 17; seed ^= seed << 5;
    return (seed >>> 0) & 0xff;
  }));
}

const entries = [
  ['words.txt', wordText()],
  ['empty', Buffer.alloc(0)],
  ['dir/', Buffer.alloc(0)],
  ['dir/noise.bin', noise(70000)],
  [Buffer.from([0x6e, 0xff, 0x80, 0x2e, 0x62, 0x69, 0x6e]), Buffer.alloc(5000, 'raw name bytes ')],
];

const archive = new Archive();
try {
  for (const [name, data] of entries) archive.add(name, data);
  fs.writeFileSync(process.argv[2], archive.toBuffer());
} finally {
  archive.close();
}
