'use strict';
// Builds a one-entry archive with the installed npm package, writes it to
// the file named by the argument and prints where the library came from.
const fs = require('node:fs');
const ravczip = require('ravczip');

const archive = new ravczip.Archive();
try {
  archive.add('consumer.txt', Buffer.from('installed and found\n'));
  fs.writeFileSync(process.argv[2], archive.toBuffer());
} finally {
  archive.close();
}
console.log(ravczip.libraryPath());
