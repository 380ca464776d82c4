const fs = require('node:fs');
const { Archive, RavczipError } = require('ravczip');

const released = new Date(2024, 4, 6, 12, 0, 0); // local time
const archive = new Archive();
let data;
try {
  archive.add('mimetype', Buffer.from('application/epub+zip'), { stored: true });
  archive.add('bin/', new Uint8Array(0), { stored: true, mode: 0o40755, modified: released });
  archive.add('bin/hello.sh', Buffer.from('#!/bin/sh\necho hello\n'), { mode: 0o100755, modified: released });
  archive.add('données.txt', new TextEncoder().encode('Grüße\n'), { level: 1, modified: released });
  data = archive.toBuffer();
} finally {
  archive.close();
}
fs.writeFileSync('entries.zip', data);
console.log(`wrote entries.zip: ${data.length} bytes`);

const flagged = new Archive();
try {
  flagged.add(Buffer.from('café.txt', 'latin1'), new Uint8Array(0), { utf8: true });
} catch (error) {
  if (!(error instanceof RavczipError)) throw error;
  console.log(`refused: ${error.result.name} ${error.lastError.name}`);
} finally {
  flagged.close();
}
