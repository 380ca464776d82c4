'use strict';
// What the Node.js tests share: the binding under test, the reader that
// reads archives back, and a text on which zlib builds differ.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

// bindings/node of this tree; or, where RAVCZIP_NODE_PACKAGE names it, the
// package as npm installed it from the tarball (the windows-node stage).
const INSTALLED = Boolean(process.env.RAVCZIP_NODE_PACKAGE);
const BINDING = INSTALLED
  ? path.resolve(process.env.RAVCZIP_NODE_PACKAGE) : path.resolve(__dirname, '../../bindings/node');
const ON_WINDOWS = process.platform === 'win32';

// Python's zipfile reads the archives back. Under Wine no Windows Python is
// at hand and node.exe cannot start a Linux program, so there read_zip.js
// does the same with yauzl, which the stage installs beside the package.
const READER = ON_WINDOWS
  ? { command: process.execPath, args: [path.join(__dirname, 'read_zip.js'), BINDING] }
  : { command: 'python3', args: [path.join(__dirname, 'read_zip.py')] };

// RAVCZIP_ARCHIVE_COPIES names a folder that keeps every archive read back,
// for the stage to read them with other readers too.
let copies = 0;
function keepCopy(archive) {
  const folder = process.env.RAVCZIP_ARCHIVE_COPIES;
  if (folder) fs.writeFileSync(path.join(folder, `${process.pid}-${++copies}.zip`), archive);
}

// [{ name: Buffer, data: Buffer, compressed, flags, method, time, host,
// external, extra: Buffer }] as the reader reads the archive.
function readBack(archive) {
  keepCopy(archive);
  const reader = spawnSync(READER.command, READER.args, { input: archive, maxBuffer: 64 * 1024 * 1024 });
  assert.equal(reader.status, 0, `the reader could not read the archive: ${reader.error ?? reader.stderr}`);
  return JSON.parse(reader.stdout).entries.map((entry) => ({
    ...entry, name: Buffer.from(entry.name, 'hex'), data: Buffer.from(entry.data, 'hex'),
    extra: Buffer.from(entry.extra, 'hex'),
  }));
}

// Words in a pseudo-random order: text on which two zlib builds' outputs
// differ (plain repetitions compress alike in both). The same every time.
function wordText() {
  const words = ['zip', 'archive', 'deflate', 'entry', 'header', 'the', 'of', 'central', 'directory',
    'byte', 'name', 'size', 'crc', 'local', 'record'];
  let seed = 12345;
  const next = () => (seed = (seed * 1103515245 + 12345) >>> 0);
  const parts = Array.from({ length: 40000 }, () =>
    words[next() % words.length] + ((next() & 7) === 0 ? '\n' : ' ') + (next() % 13 === 0 ? String(next() % 1000) : ''));
  return Buffer.from(parts.join(''));
}

module.exports = { BINDING, INSTALLED, ON_WINDOWS, readBack, wordText };
