'use strict';
// Entry options through the Node.js binding ({ stored, level, modified,
// mode, utf8 }), read back by Python's zipfile (yauzl under Wine, see
// helpers.js), and the options the binding refuses before the library.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const test = require('node:test');
const { BINDING, ON_WINDOWS, readBack, wordText } = require('./helpers');

const { Archive, RavczipError } = require(BINDING);

function withArchive(body) {
  const archive = new Archive();
  try {
    return body(archive);
  } finally {
    archive.close();
  }
}

const byName = (zip) => new Map(readBack(zip).map((entry) => [entry.name.toString(), entry]));

// The time an extended-timestamp field (0x5455) carries, or null.
function extendedTimestamp(extra) {
  for (let at = 0; at + 4 <= extra.length; at += 4 + extra.readUInt16LE(at + 2)) {
    if (extra.readUInt16LE(at) === 0x5455 && (extra[at + 4] & 1)) return extra.readInt32LE(at + 5);
  }
  return null;
}

// The MS-DOS fields of a time: its local time, to two seconds.
function localDosTime(seconds) {
  const d = new Date(seconds * 1000);
  return [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds() & ~1];
}

test('stored and levelled entries', () => withArchive((archive) => {
  const text = wordText().subarray(0, 100000);
  archive.add('stored', text, { stored: true });
  for (let level = 1; level <= 9; ++level) archive.add(`level ${level}`, text, { level });
  const entries = byName(archive.toBuffer());
  const stored = entries.get('stored');
  assert.deepEqual([stored.method, stored.compressed], [0, text.length]);
  const sizes = [];
  for (let level = 1; level <= 9; ++level) {
    const entry = entries.get(`level ${level}`);
    assert.equal(entry.method, 8);
    assert.ok(entry.data.equals(text), `level ${level}`);
    sizes.push(entry.compressed);
  }
  assert.ok(sizes[0] > sizes[8], `level 1 (${sizes[0]} bytes) deflates less than level 9 (${sizes[8]})`);
  if (!ON_WINDOWS) {
    // Each level's stream is zlib's at that level: Python's zlib, the one the library links.
    const script = 'import sys, zlib\ndata = sys.stdin.buffer.read()\nfor level in range(1, 10):\n' +
      '    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8)\n    print(len(c.compress(data) + c.flush()))';
    const zlib = spawnSync('python3', ['-c', script], { input: text, encoding: 'utf8' });
    assert.equal(zlib.status, 0, zlib.stderr);
    assert.deepEqual(sizes, zlib.stdout.trim().split('\n').map(Number));
  }
}));

test('modified as a Date or as seconds, with the extended timestamp from 1970 to 2038', () => withArchive((archive) => {
  const seconds = 1714979290; // 2024-05-06 07:08:10 UTC
  const cases = [
    // [label, modified, the second it stands for, in the extended timestamp]
    ['seconds', seconds, seconds, true],
    ['fractional seconds, rounded down', seconds + 0.999, seconds, true],
    ['a Date', new Date(seconds * 1000 + 999), seconds, true],
    ['an odd second', seconds + 1, seconds + 1, true],
    ['2038-01-19 03:14:07 UTC', 2 ** 31 - 1, 2 ** 31 - 1, true],
    ['a second later', 2 ** 31, 2 ** 31, false],
    ['before 1970', -86400, -86400, false],
  ];
  for (const [label, modified] of cases) archive.add(label, Buffer.from('timed'), { modified });
  archive.add('untimed', Buffer.from('x'));
  const entries = byName(archive.toBuffer());
  for (const [label, , expected, extended] of cases) {
    const entry = entries.get(label);
    assert.equal(extendedTimestamp(entry.extra), extended ? expected : null, label);
    const year = new Date(expected * 1000).getFullYear();
    if (year >= 1980 && year <= 2107) assert.deepEqual(entry.time, localDosTime(expected), label);
    else assert.deepEqual(entry.time, [1980, 1, 1, 0, 0, 0], label);
  }
  assert.equal(entries.get('untimed').extra.length, 0);
}));

test('modes: made by Unix, the mode in the high half of the external attributes', () => withArchive((archive) => {
  const cases = [
    // [name, data, options, mode read back, MS-DOS attributes]
    ['run.sh', '#!/bin/sh\n', { mode: 0o100755 }, 0o100755, 0],
    ['dir/', '', { mode: 0o40755, stored: true }, 0o40755, 0x10],
    ['link', 'run.sh', { mode: 0o120777, stored: true }, 0o120777, 0],
    ['plain', 'x', {}, 0, 0],
  ];
  for (const [name, data, options] of cases) archive.add(name, Buffer.from(data), options);
  const entries = byName(archive.toBuffer());
  for (const [name, data, , mode, attributes] of cases) {
    const entry = entries.get(name);
    assert.deepEqual([entry.external >>> 16, entry.external & 0xffff, entry.host, entry.data.toString()],
      [mode, attributes, mode ? 3 : 0, data], name);
  }
}));

test('bad options are refused before the library', () => withArchive((archive) => {
  const cases = [
    // [options, error name, message]
    ['fast', 'TypeError', /options must be an object, not string/],
    [{ stored: 1 }, 'TypeError', /options\.stored must be a boolean, not number 1/],
    [{ utf8: 'yes' }, 'TypeError', /options\.utf8 must be a boolean/],
    [{ level: 0 }, 'RangeError', /options\.level must lie between 1 \(fastest\) and 9 \(smallest\), not 0/],
    [{ level: 10 }, 'RangeError', /not 10/],
    [{ level: 2.5 }, 'TypeError', /options\.level must be an integer from 1 to 9/],
    [{ level: '9' }, 'TypeError', /not string 9/],
    [{ level: 6, stored: true }, 'TypeError', /a stored entry has none/],
    [{ mode: 0 }, 'RangeError', /options\.mode must be an st_mode from 1 to 0o177777/],
    [{ mode: 0o200000 }, 'RangeError', /not 0o200000/],
    [{ mode: '644' }, 'TypeError', /options\.mode must be an integer/],
    [{ modified: '2024-01-01' }, 'TypeError', /options\.modified must be a Date or a number of seconds/],
    [{ modified: 10n }, 'TypeError', /not bigint/],
    [{ modified: new Date(NaN) }, 'RangeError', /options\.modified must be a valid time/],
    [{ modified: Infinity }, 'RangeError', /valid time/],
    [{ modified: 2 ** 63 }, 'RangeError', /beyond what 64 bits hold/],
  ];
  for (const [options, name, message] of cases) {
    assert.throws(() => archive.add('n', Buffer.from('data'), options), { name, message }, String(message));
  }
  assert.equal(archive.size(), 22);
  // null and an object without options are no options at all.
  archive.add('a', Buffer.from('x'), null);
  archive.add('b', Buffer.from('x'), { unknown: true });
  assert.equal(readBack(archive.toBuffer()).length, 2);
}));

test('a name not valid UTF-8 but flagged so is refused by the library, with both codes', () => withArchive((archive) => {
  const before = archive.toBuffer();
  for (const name of [Buffer.from([0xff, 0xfe]), Buffer.from([0xed, 0xa0, 0x80]), Buffer.from([0xc0, 0xaf])]) {
    assert.throws(() => archive.add(name, Buffer.from('x'), { utf8: true }), (error) =>
      error instanceof RavczipError && error.function === 'CZIPDoActionEx' && error.code === 8 &&
      error.result.name === 'CZIP_ERROR_ADD' && error.lastError.value === 9 &&
      error.lastError.name === 'CZIP_LAST_INVALID' &&
      error.message === 'CZIPDoActionEx returned 8 (CZIP_ERROR_ADD), last error 9 (CZIP_LAST_INVALID): ' +
        'the name is not valid UTF-8, which utf8: true asks for');
    assert.equal(archive.lastError(), 9);
  }
  assert.ok(archive.toBuffer().equals(before));
}));
