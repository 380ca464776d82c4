const fs = require('node:fs');
const { Archive, RavczipError } = require('ravczip');

const archive = new Archive(); // growable
let data;
try {
  archive.add('hello.txt', Buffer.from('Hello, ZIP!\n'));
  data = archive.toBuffer();
} finally {
  archive.close();
}
fs.writeFileSync('hello.zip', data);
console.log(`wrote hello.zip: ${data.length} bytes`);

const tiny = new Archive(64); // a fixed buffer of 64 bytes
try {
  tiny.add('big.bin', Buffer.alloc(4096));
} catch (error) {
  if (!(error instanceof RavczipError)) throw error;
  console.log('big.bin refused: 64 bytes are too few');
} finally {
  tiny.close();
}
