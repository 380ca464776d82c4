'use strict';
// What reaches the library comes from the arrays themselves, and code of the
// caller's never runs while a call holds the handle. Run over the counting
// stand-in (RAVCZIP_LIBRARY, see tests/bindings/counting_library.c), which
// aborts the process on a call with a handle already released; every
// archive is read back by Python's zipfile.
const assert = require('node:assert/strict');
const path = require('node:path');
const test = require('node:test');
const { BINDING, readBack } = require('./helpers');

const { Archive } = require(BINDING);
const koffi = require(path.join(BINDING, 'node_modules', 'koffi'));

const liveHandles = koffi.load(process.env.RAVCZIP_LIBRARY).func('int32_t RavczipCountingLiveHandles(void)');

const withProperty = (object, key, descriptor) => Object.defineProperty(object, key, descriptor);
const lyingLength = (array, length) => withProperty(array, 'length', { value: length });

// The archive holds exactly these [name, data] entries, both as bytes.
function assertHolds(archive, expected) {
  const entries = readBack(archive);
  assert.deepEqual(entries.map((e) => e.name.toString('latin1')), expected.map(([name]) => name));
  entries.forEach((entry, i) => assert.ok(entry.data.equals(Buffer.from(expected[i][1])),
    `entry ${expected[i][0]}: ${entry.data.length} bytes stored`));
}

test('sizes come from the arrays themselves, never from their properties', () => {
  class Longer extends Uint8Array {
    get length() { return 1 << 20; }
    get byteLength() { return 1 << 20; }
  }
  class LongerView extends DataView {
    get byteLength() { return 1 << 20; }
  }
  const backing = Buffer.from('0123456789abcdefghij');
  const cases = [
    // [name, data, the data stored]
    ['own length of 4096', lyingLength(new Uint8Array(16).fill(0x41), 4096), 'A'.repeat(16)],
    ['own length of 2^31 - 1', lyingLength(Buffer.alloc(16, 'B'), 2 ** 31 - 1), 'B'.repeat(16)],
    ['own byteLength and byteOffset', withProperty(withProperty(Buffer.from('view'), 'byteLength', { value: 1 << 16 }),
      'byteOffset', { value: -4096 }), 'view'],
    ['a subclass whose getters lie', Longer.from([0x43, 0x44, 0x45]), 'CDE'],
    ['a view into a larger buffer', lyingLength(backing.subarray(5, 9), 20), '5678'],
    ['a prototype with a length of its own', Object.setPrototypeOf(Buffer.from('proto'), { length: 4096 }), 'proto'],
    ['a Float64Array with an own byteLength', withProperty(new Float64Array([0]), 'byteLength', { value: 4096 }),
      '\0'.repeat(8)],
    ['a DataView whose getter lies', new LongerView(backing.buffer, backing.byteOffset + 10, 3), 'abc'],
    ['an ArrayBuffer with an own byteLength', withProperty(new Uint8Array([0x46, 0x47]).buffer, 'byteLength',
      { value: 4096 }), 'FG'],
  ];
  // A Uint8Array name with a lying length is stored as its own bytes.
  const name = lyingLength(Buffer.from('name of five'), 400);
  const archive = new Archive();
  try {
    for (const [label, data] of cases) archive.add(label, data);
    archive.add(name, Buffer.from('x'));
    assertHolds(archive.toBuffer(), [...cases.map(([label, , stored]) => [label, stored]), ['name of five', 'x']]);
  } finally {
    archive.close();
  }
  assert.equal(liveHandles(), 0);
});

test('code of the caller\'s that closes the archive runs before the handle is taken, or not at all', () => {
  const restore = [];
  const replace = (object, key, value) => {
    const saved = Object.getOwnPropertyDescriptor(object, key);
    restore.push(() => (saved ? Object.defineProperty(object, key, saved) : delete object[key]));
    Object.defineProperty(object, key, { value, configurable: true, writable: true });
  };
  class ClosingIncludes extends Uint8Array {}
  const cases = [
    // [label, (archive) => [name, data], outcome: 'added' or the error's name and message]
    ['data whose length getter closes it', (archive) =>
      ['a', withProperty(Buffer.from('data'), 'length', { get: () => archive.close() || 4 })], 'added'],
    ['a name whose includes() closes it', (archive) => {
      ClosingIncludes.prototype.includes = () => archive.close() || false;
      return [ClosingIncludes.from([0x62]), Buffer.from('data')];
    }, 'added'],
    ['String.prototype.isWellFormed replaced by one that closes it', (archive) => {
      replace(String.prototype, 'isWellFormed', () => archive.close() || true);
      return ['c', Buffer.from('data')];
    }, 'added'],
    ['Uint8Array[Symbol.hasInstance] replaced by one that closes it', (archive) => {
      replace(Uint8Array, Symbol.hasInstance, () => archive.close() || true);
      return ['d', Buffer.from('data')];
    }, 'added'],
    ['a name object whose toString closes it', (archive) =>
      [{ toString: () => archive.close() || 'e' }, Buffer.from('data')], /TypeError: name must be a string/],
    // The options are the caller's object: their getters run, once each,
    // before the handle is taken, which the closed archive then refuses.
    ['options whose getter closes it', (archive) =>
      ['g', Buffer.from('data'), { get level() { return archive.close() || 6; } }], /Error: ravczip: the archive is closed/],
    ['options as a Proxy that closes it', (archive) =>
      ['h', Buffer.from('data'), new Proxy({}, { get: () => archive.close() })], /Error: ravczip: the archive is closed/],
    // A Date whose getTime and valueOf would close it: the engine's own
    // getTime reads its time.
    ['a Date whose methods close it', (archive) => {
      const date = new Date(Date.UTC(2024, 4, 6, 7, 8, 10));
      date.getTime = date.valueOf = () => archive.close() || 0;
      return ['i', Buffer.from('data'), { modified: date }];
    }, 'added'],
    // Its message names the data's type, which runs the getter; the handle
    // is not taken yet, and the call throws before it would be.
    ['data whose constructor getter closes it', (archive) =>
      ['f', withProperty({}, 'constructor', { get: () => archive.close() || Object })], /TypeError: data must be/],
  ];
  for (const [label, argumentsFor, outcome] of cases) {
    const archive = new Archive();
    try {
      const [name, data, options] = argumentsFor(archive);
      if (outcome === 'added') {
        archive.add(name, data, options);
        for (const undo of restore.splice(0).reverse()) undo();
        assert.ok(!archive.closed, `${label}: the caller's code ran`);
        assertHolds(archive.toBuffer(), [[Buffer.from(name).toString('latin1'), 'data']]);
      } else {
        assert.throws(() => archive.add(name, data, options), (error) => outcome.test(`${error.name}: ${error.message}`));
      }
    } finally {
      for (const undo of restore.splice(0).reverse()) undo();
      archive.close();
    }
    assert.equal(liveHandles(), 0, label);
  }
});

// The calls leave no way in for a close while they hold the handle; this
// one is put there by hand, in place of the library's functions.
test('a close that comes while a call holds the handle is deferred until the call returns', () => {
  const closingFirst = (archive, key) => {
    const exports = archive._lib;
    archive._lib = {
      ...exports,
      [key]: (...args) => {
        archive.close();
        assert.ok(archive.closed);
        assert.equal(liveHandles(), 1, 'released while its call was running');
        return exports[key](...args);
      },
    };
  };
  for (const [key, options] of [['doAction', undefined], ['doActionEx', { stored: true }], ['doActionEx', {}]]) {
    const adding = new Archive();
    closingFirst(adding, key);
    if (key === 'doActionEx') closingFirst(adding, 'doAction'); // {} asks for nothing: the plain export
    adding.add('entry.txt', Buffer.from('added all the same'), options);
    assert.equal(liveHandles(), 0, 'not released when the call returned');
    assert.throws(() => adding.add('more', Buffer.from('x'), options), /the archive is closed/);
  }

  const retrieving = new Archive();
  retrieving.add('entry.txt', Buffer.from('retrieved all the same'));
  closingFirst(retrieving, 'getBuffer');
  const zip = retrieving.toBuffer();
  assert.equal(liveHandles(), 0);
  assertHolds(zip, [['entry.txt', 'retrieved all the same']]);
  assert.throws(() => retrieving.toBuffer(), /the archive is closed/);
});

// Short names are written into one buffer the binding keeps for the call,
// longer ones into their own: the names on both sides of its 4096 bytes,
// and one after a longer one, which must leave none of its bytes behind.
test('names of every length reach the library whole and terminated', () => {
  const cases = [
    'x'.repeat(1365), 'x'.repeat(1366), '\u20ac'.repeat(1365), '\u20ac'.repeat(1366),
    Buffer.alloc(4095, 'y'), Buffer.alloc(4096, 'y'), Buffer.alloc(5000, 'z'), 'short', Buffer.from('b'),
  ];
  const archive = new Archive();
  try {
    cases.forEach((name, i) => archive.add(name, Buffer.from(String(i))));
    const names = readBack(archive.toBuffer()).map((entry) => entry.name);
    assert.deepEqual(names.map((name) => name.toString('hex')), cases.map((name) => Buffer.from(name).toString('hex')));
  } finally {
    archive.close();
  }
});
