'use strict';
// Builds, through the Node.js binding, an archive of the files named on the
// command line (read from the current folder, stored under the names as
// given), writes it to the file named first and says on which machine it
// ran. Each entry gets a Unix mode and a time of its own, so the archive
// depends on nothing but the files and the time zone: the same script runs
// in this machine's node with its library and in an emulated arm64 node with
// the arm64 library, and the two archives must be the same bytes. The
// package is required by its name, from NODE_PATH, as a host that installed
// it does.
//
//   node binding_archive.js OUT.zip NAME...
const fs = require('node:fs');
const { Archive } = require('ravczip');

const [out, ...names] = process.argv.slice(2);
const archive = new Archive();
let data;
try {
  names.forEach((name, number) => {
    archive.add(name, fs.readFileSync(name), { mode: 0o100644, modified: 1700000000 + 2 * number });
  });
  data = archive.toBuffer();
} finally {
  archive.close();
}
fs.writeFileSync(out, data);
console.log(`Node.js ${process.version} on ${process.arch}: ${data.length} bytes`);
