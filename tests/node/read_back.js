'use strict';
// The entries of an archive as Python's zipfile reads them (read_zip.py):
// [{ name: Buffer, data: Buffer, compressed }], names as the raw bytes stored.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

function readBack(archive) {
  const reader = spawnSync('python3', [path.join(__dirname, 'read_zip.py')], { input: archive });
  assert.equal(reader.status, 0, `zipfile could not read the archive: ${reader.stderr}`);
  return JSON.parse(reader.stdout).entries.map((entry) => ({
    name: Buffer.from(entry.name, 'hex'), data: Buffer.from(entry.data, 'hex'), compressed: entry.compressed,
  }));
}

module.exports = { readBack };
