'use strict';
// The Node.js binding over the freshly built library (RAVCZIP_LIBRARY), run
// with node's test runner; every archive is read back by Python's zipfile.
// The windows-node stage runs it too over the package installed from the
// npm tarball (see helpers.js), with Linux's node and with Windows' node.exe
// under Wine; there the tests that need the build tree's libraries are
// skipped, and package.test.js covers the library search.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');
const { isDeepStrictEqual } = require('node:util');
const { BINDING, INSTALLED, ON_WINDOWS, readBack, wordText } = require('./helpers');

const ravczip = require(BINDING);
const { Archive, RavczipError } = ravczip;

// For a test that needs a library of the build tree, which CMake's test
// names in RAVCZIP_LIBRARY, RAVCZIP_COUNTING_LIBRARY or RAVCZIP_FOREIGN_LIBRARY.
function buildTreeOnly(what) {
  return { skip: INSTALLED ? `needs the build tree's ${what}` : false };
}

function assertHolds(archive, expected) {
  const entries = readBack(archive);
  assert.deepEqual(entries.map((e) => e.name.toString('latin1')),
    expected.map(([name]) => Buffer.from(name).toString('latin1')));
  entries.forEach((entry, i) => assert.ok(entry.data.equals(Buffer.from(expected[i][1])), `entry ${i}`));
}

function withArchive(initialSize, body) {
  const archive = new Archive(initialSize);
  try {
    return body(archive);
  } finally {
    archive.close();
  }
}

test('retrieve, add more, retrieve again', () => withArchive(0, (archive) => {
  const first = [['hello.txt', Buffer.from('Hello, ZIP!\n')], ['empty', new Uint8Array(0)]];
  for (const [name, data] of first) archive.add(name, data);
  assert.equal(archive.size(), archive.toBuffer().length);
  const early = archive.toBuffer();
  const more = [['docs/big.txt', Buffer.alloc(300000, 'text ')], ['hello.txt', Buffer.from('again')]];
  for (const [name, data] of more) archive.add(name, data);
  const late = archive.toBuffer();
  assert.equal(late.length, archive.size());
  assertHolds(early, first);
  assertHolds(late, first.concat(more));
}));

test('every kind of buffer the binding takes: its bytes', () => withArchive(-64, (archive) => {
  const backing = new Uint8Array([9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 11, 12, 13, 14, 15]);
  const bytesOf = (view) => Buffer.from(view.buffer, view.byteOffset, view.byteLength);
  const views = [
    Buffer.from('plain Buffer'), new Uint8Array([1, 2, 3]), backing.subarray(2, 5), new Uint8ClampedArray([255, 0]),
    new Int8Array([-1, 2]), new Uint16Array([0x102, 0x304]), new Int16Array(backing.buffer, 2, 3),
    new Uint32Array([0xdeadbeef]), new Int32Array([-2]), new Float32Array([1.5]), new Float64Array([Math.PI, -0]),
    new BigInt64Array([-3n]), new BigUint64Array([2n ** 64n - 1n]), new DataView(backing.buffer, 3, 7),
    new DataView(new ArrayBuffer(0)), new Float64Array(0),
  ];
  const cases = views.map((view, i) => [`${i} ${view.constructor.name}`, view, bytesOf(view)]);
  cases.push(['ArrayBuffer', backing.buffer, Buffer.from(backing)], ['empty ArrayBuffer', new ArrayBuffer(0), Buffer.alloc(0)],
    [Buffer.from('name as Buffer'), Buffer.from('x'), Buffer.from('x')],
    [new Uint8Array([0x6e, 0xff, 0x80]), Buffer.from('raw name bytes'), Buffer.from('raw name bytes')]);
  for (const [name, data] of cases) archive.add(name, data);
  assertHolds(archive.toBuffer(), cases.map(([name, , stored]) => [name, stored]));
}));

test('a detached buffer is a TypeError, never an empty entry', () => withArchive(0, (archive) => {
  // What each makes of its buffer, which is then transferred away.
  const transferred = (view) => {
    const buffer = new ArrayBuffer(16);
    const data = view(buffer);
    structuredClone(buffer, { transfer: [buffer] });
    return data;
  };
  const kinds = [(buffer) => buffer, (buffer) => new Uint8Array(buffer), (buffer) => new Float64Array(buffer, 8),
    (buffer) => new DataView(buffer, 4)];
  for (const data of kinds.map(transferred)) {
    assert.throws(() => archive.add('gone', data), { name: 'TypeError', message: /detached ArrayBuffer/ });
  }
  assertHolds(archive.toBuffer(), []);
}));

test('a string name is stored as UTF-8, flagged beyond ASCII; a Uint8Array name as given', () => withArchive(0, (archive) => {
  const cases = [
    // [name, options, stored bytes (hex), flagged]
    ['café.txt', undefined, '636166c3a92e747874', true],
    ['ascii.txt', undefined, '61736369692e747874', false],
    [Buffer.from('café.txt', 'latin1'), undefined, '636166e92e747874', false],
    [Buffer.from('café.txt'), undefined, '636166c3a92e747874', false],
    [Buffer.from('café.txt'), { utf8: true }, '636166c3a92e747874', true],
    ['café.txt', { utf8: false }, '636166c3a92e747874', false],
    ['ascii', { utf8: true }, '6173636969', true],
    ['\ud83d\ude00', {}, 'f09f9880', true],
  ];
  for (const [name, options] of cases) archive.add(name, Buffer.from('x'), options);
  const entries = readBack(archive.toBuffer());
  assert.deepEqual(entries.map((e) => [e.name.toString('hex'), (e.flags & 0x800) !== 0]),
    cases.map(([, , hex, flagged]) => [hex, flagged]));
}));

test('a fixed buffer too small refuses the entry and says so', () => withArchive(200, (archive) => {
  archive.add('small.txt', Buffer.from('fits'));
  const before = archive.toBuffer();
  assert.throws(() => archive.add('big.bin', Buffer.alloc(4096, 0x5a).map((_, i) => (i * 7919) & 0xff)),
    (error) => error instanceof RavczipError && error.code === 8 &&
      isDeepStrictEqual([error.result, error.lastError],
        [{ value: 8, name: 'CZIP_ERROR_ADD' }, { value: 7, name: 'CZIP_LAST_WRITE' }]) &&
      Object.isFrozen(error.result) && Object.isFrozen(error.lastError) &&
      error.message === 'CZIPDoAction returned 8 (CZIP_ERROR_ADD), last error 7 (CZIP_LAST_WRITE): ' +
        'the fixed buffer of 200 bytes has no room for the entry');
  assert.equal(archive.lastError(), 7);
  const after = archive.toBuffer();
  assert.ok(after.equals(before), 'a refused entry leaves the archive as it was');
  assertHolds(after, [['small.txt', 'fits']]);
}));

test('a failed retrieval names the export result', () => withArchive(10, (archive) => {
  assert.throws(() => archive.toBuffer(), (error) => error instanceof RavczipError && error.code === 7 &&
    isDeepStrictEqual([error.result, error.lastError],
      [{ value: 7, name: 'CZIP_ERROR_TRAILER' }, { value: 0, name: 'CZIP_LAST_OK' }]) &&
    error.message === "CZIPGetBuffer returned 7 (CZIP_ERROR_TRAILER): the central directory did not fit into " +
      "the archive's buffer");
}));

test('the two tables of codes have distinct names for the numbers they share', () => {
  for (const code of [2, 7, 9]) assert.notEqual(ravczip.RESULT_NAMES[code], ravczip.LAST_ERROR_NAMES[code]);
  const unnamed = new RavczipError('CZIPDoAction', 5, 4);
  assert.match(unnamed.message, /^CZIPDoAction returned 5: unknown result$/);
  assert.deepEqual([unnamed.result, unnamed.lastError], [{ value: 5, name: null }, { value: 4, name: null }]);
  assert.deepEqual([new RavczipError('CZIPGetBuffer', 9).lastError, new RavczipError('CZIPInitialize', null).result],
    [null, null]);
});

test('the version is the package\'s', () => {
  assert.equal(ravczip.version, require(path.join(BINDING, 'package.json')).version);
  assert.match(ravczip.version, /^\d+\.\d+\.\d+$/);
});

test('a NUL in a name is a TypeError, before the library is called', () => withArchive(0, (archive) => {
  for (const name of ['bad\0name', '\0', Buffer.from([0x61, 0, 0x62]), new Uint8Array(1)]) {
    assert.throws(() => archive.add(name, Buffer.from('x')), { name: 'TypeError', message: /NUL/ });
  }
  assertHolds(archive.toBuffer(), []);
}));

// Buffer.from would store U+FFFD in its place: a name other than the one given.
test('a string name with a lone surrogate is a TypeError', () => withArchive(0, (archive) => {
  for (const name of ['\udc80', 'a\ud800b', 'end\ud83d']) {
    assert.throws(() => archive.add(name, Buffer.from('x')), { name: 'TypeError', message: /lone surrogate/ });
  }
  archive.add('\ud83d\ude00.txt', Buffer.from('a pair is one character'));
  assert.equal(readBack(archive.toBuffer())[0].name.toString('hex'), 'f09f98802e747874');
}));

test('wrong argument types are TypeErrors naming what is accepted', () => withArchive(0, (archive) => {
  const badNames = [42, null, undefined, {}, ['a'], new ArrayBuffer(2), new Uint16Array(2), Symbol('s')];
  for (const name of badNames) {
    assert.throws(() => archive.add(name, Buffer.from('x')),
      { name: 'TypeError', message: /name must be a string or a Uint8Array\/Buffer/ });
  }
  const badData = [3, null, undefined, [1, 2], { byteLength: 4 }, new SharedArrayBuffer(4), Symbol('s')];
  for (const data of badData) {
    assert.throws(() => archive.add('n', data), { name: 'TypeError', message: /data must be an ArrayBuffer or ArrayBufferView/ });
  }
  for (const data of ['text', '']) {
    assert.throws(() => archive.add('n', data), { name: 'TypeError', message: /not a string: pass Buffer\.from\(string\)/ });
  }
  for (const size of ['5', 1.5, NaN, null, 10n, {}]) {
    assert.throws(() => new Archive(size), { name: 'TypeError', message: /initialSize must be an integer/ });
  }
  for (const size of [2 ** 31, -(2 ** 31) - 1, Infinity]) {
    assert.throws(() => new Archive(size), { name: Number.isFinite(size) ? 'RangeError' : 'TypeError' });
  }
}));

// Counted in bytes after encoding ('é' is two). Had the library seen the
// long name, its last error would be 9 instead of 0.
test('a name over 65,535 bytes is a RangeError, before the library is called', () => withArchive(0, (archive) => {
  const accepted = ['n'.repeat(65535), Buffer.alloc(65535, 'b'), 'é'.repeat(32767) + 'n'];
  for (const name of accepted) archive.add(name, Buffer.from('x'));
  const before = archive.toBuffer();
  for (const name of ['n'.repeat(65536), Buffer.alloc(65536, 'b'), 'é'.repeat(32768), new Uint8Array(100000).fill(1)]) {
    assert.throws(() => archive.add(name, Buffer.from('x')), { name: 'RangeError', message: /over the 65,535-byte limit/ });
    assert.equal(archive.lastError(), 0);
  }
  assert.ok(archive.toBuffer().equals(before), 'a refused name leaves the archive as it was');
  assert.deepEqual(readBack(before).map((entry) => entry.name.length), [65535, 65535, 65535]);
}));

test('close releases once; a closed archive refuses every call', () => {
  const archive = new Archive();
  archive.add('a', Buffer.from('a'));
  archive.close();
  archive.close();
  assert.ok(archive.closed);
  for (const call of [() => archive.add('b', Buffer.from('b')), () => archive.size(), () => archive.toBuffer(),
    () => archive.lastError()]) {
    assert.throws(call, { name: 'Error', code: 'ERR_RAVCZIP_CLOSED', message: 'ravczip: the archive is closed' });
  }
});

test('Symbol.dispose closes the archive, as `using` does', { skip: typeof Symbol.dispose !== 'symbol' }, () => {
  const archive = new Archive();
  archive.add('a', Buffer.from('a'));
  archive[Symbol.dispose]();
  assert.ok(archive.closed);
  archive[Symbol.dispose]();
  assert.throws(() => archive.size(), { code: 'ERR_RAVCZIP_CLOSED' });
});

// In a child process with the collector exposed: archives closed and
// dropped, dropped unclosed, all collected. A second release of a handle
// would be a double free, which glibc aborts on.
test('collected archives release their handle exactly once', () => {
  const script = `
    const { Archive } = require(${JSON.stringify(BINDING)});
    const data = Buffer.alloc(5000, 'x');
    for (let i = 0; i < 300; ++i) {
      const archive = new Archive(i % 3 === 0 ? 0 : -256);
      archive.add('e' + i, data);
      if (i % 2 === 0) archive.close();
    }
    (async () => {
      for (let round = 0; round < 10; ++round) {
        global.gc();
        await new Promise((resolve) => setImmediate(resolve));
      }
      const after = new Archive();
      after.add('after', data);
      console.log(after.toBuffer().length > 0 ? 'ok' : 'empty');
      after.close();
    })();`;
  const child = spawnSync(process.execPath, ['--expose-gc', '-e', script],
    { env: { ...process.env, MALLOC_PERTURB_: '165' }, encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout.trim(), 'ok');
});

// A worker thread's heap is torn down without the FinalizationRegistry's
// callbacks; the handles of archives it never closed must still be released
// when it ends, whether it runs out of work or calls process.exit(). The
// counting stand-in tells how many handles are live, and aborts on a
// handle released twice.
test('a worker that ends releases the archives it did not close',
  buildTreeOnly('counting stand-in library'), () => {
  const script = `
    const { Worker } = require('node:worker_threads');
    const koffi = require(${JSON.stringify(require.resolve('koffi', { paths: [BINDING] }))});
    const work = (ending) => \`
      const { Archive } = require(${JSON.stringify(BINDING)});
      const kept = [new Archive(), new Archive(-4096), new Archive()];
      kept.forEach((archive, i) => archive.add('e' + i, Buffer.alloc(1000, i)));
      kept[0].close();
      \${ending}\`;
    const run = (code) => new Promise((resolve, reject) => {
      const worker = new Worker(code, { eval: true });
      worker.on('error', reject);
      worker.on('exit', (code) => (code === 0 ? resolve() : reject(new Error('worker exit code ' + code))));
    });
    // Loaded here first, so that it stays loaded with its count when a
    // worker that loaded it too ends.
    const counting = koffi.load(process.env.RAVCZIP_LIBRARY);
    const liveHandles = counting.func('int32_t RavczipCountingLiveHandles(void)');
    (async () => {
      // The last: an 'exit' listener of the host's, called after the
      // binding's, finds the archive closed rather than a freed handle.
      const lateUse = "process.on('exit', () => { try { kept[1].size(); process.exitCode = 3; } " +
        "catch (error) { if (!/closed/.test(error.message)) throw error; } });";
      for (const ending of ['', 'process.exit(0);', lateUse]) {
        for (let round = 0; round < 3; ++round) await run(work(ending));
      }
      console.log(liveHandles());
    })();`;
  const child = spawnSync(process.execPath, ['-e', script], {
    env: { ...process.env, RAVCZIP_LIBRARY: process.env.RAVCZIP_COUNTING_LIBRARY,
      RAVCZIP_COUNTING_TARGET: process.env.RAVCZIP_LIBRARY },
    encoding: 'utf8',
  });
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout.trim(), '0', 'handles still live after the workers ended');
});

function loadIn(env, cwd) {
  const script = `const { Archive } = require(${JSON.stringify(BINDING)});
    const a = new Archive(); a.add('x', Buffer.from('x')); process.stdout.write(String(a.toBuffer().length)); a.close();`;
  return spawnSync(process.execPath, ['-e', script], { env, cwd, encoding: 'utf8' });
}

test('RAVCZIP_LIBRARY comes first, the system search after it',
  buildTreeOnly('library in RAVCZIP_LIBRARY'), () => {
  const library = process.env.RAVCZIP_LIBRARY;
  assert.ok(library, 'the test runs with RAVCZIP_LIBRARY set');
  const { RAVCZIP_LIBRARY, ...withoutVariable } = process.env;
  const wrong = loadIn({ ...process.env, RAVCZIP_LIBRARY: path.join(os.tmpdir(), 'no-such-ravczip.so') });
  assert.notEqual(wrong.status, 0);
  assert.match(wrong.stderr, /cannot load the library named by RAVCZIP_LIBRARY[^]*no-such-ravczip\.so/);
  const searched = loadIn({ ...withoutVariable, LD_LIBRARY_PATH: path.dirname(library) });
  assert.equal(searched.status, 0, searched.stderr);
  assert.ok(Number(searched.stdout) > 0);
  const missing = loadIn({ ...withoutVariable, LD_LIBRARY_PATH: fs.mkdtempSync(path.join(os.tmpdir(), 'rz-')) });
  if (missing.status !== 0) assert.match(missing.stderr, /set RAVCZIP_LIBRARY to its path/);
});

// The published package's layout: the library in prebuilds/<platform>-<arch>/
// beside index.js. Another copy is in the system's search (LD_LIBRARY_PATH)
// and a third named by RAVCZIP_LIBRARY; libraryPath() and the process's
// mapped files show which one was loaded.
test('the bundled prebuild comes after RAVCZIP_LIBRARY and before the system search',
  buildTreeOnly('library in RAVCZIP_LIBRARY'), () => {
  const folder = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'rz-')));
  try {
    const pkg = path.join(folder, 'ravczip');
    fs.mkdirSync(pkg);
    for (const file of ['index.js', 'package.json']) fs.copyFileSync(path.join(BINDING, file), path.join(pkg, file));
    fs.symlinkSync(path.join(BINDING, 'node_modules'), path.join(pkg, 'node_modules'));
    const bundled = path.join(pkg, 'prebuilds', `${process.platform}-${process.arch}`, 'libravczip.so');
    const searched = path.join(folder, 'search', 'libravczip.so.0');
    const explicit = path.join(folder, 'explicit', 'libravczip-explicit.so');
    for (const copy of [bundled, searched, explicit]) {
      fs.mkdirSync(path.dirname(copy), { recursive: true });
      fs.copyFileSync(process.env.RAVCZIP_LIBRARY, copy);
    }
    const script = `const ravczip = require(${JSON.stringify(pkg)});
      const a = new ravczip.Archive(); a.add('x', Buffer.from('x')); a.close();
      const mapped = new Set(require('fs').readFileSync('/proc/self/maps', 'utf8').split('\\n')
        .filter((line) => line.includes('libravczip')).map((line) => line.split(/\\s+/).pop()));
      console.log(JSON.stringify([ravczip.libraryPath(), ...mapped]));`;
    const { RAVCZIP_LIBRARY, ...withoutVariable } = process.env;
    const env = { ...withoutVariable, LD_LIBRARY_PATH: path.dirname(searched) };
    for (const [label, extra, expected] of [['bundled', {}, bundled], ['explicit', { RAVCZIP_LIBRARY: explicit }, explicit]]) {
      const child = spawnSync(process.execPath, ['-e', script], { env: { ...env, ...extra }, encoding: 'utf8' });
      assert.equal(child.status, 0, `${label}: ${child.stderr}`);
      assert.deepEqual(JSON.parse(child.stdout), [expected, expected], label);
    }
  } finally {
    fs.rmSync(folder, { recursive: true });
  }
});

// Each RAVCZIP_LIBRARY that cannot serve gives, on every try, an Error that
// names the file, why, and the setting to change.
test('a library that cannot serve says what to fix',
  buildTreeOnly('library without the exports'), () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'rz-'));
  try {
    const text = path.join(folder, 'libravczip.so');
    fs.writeFileSync(text, 'not a library\n'.repeat(20)); // longer than an ELF header
    const cases = [
      ['no file', path.join(folder, 'no', 'libravczip.so'), /No such file/],
      ['a directory', folder, /directory/],
      ['a text file', text, /ELF/],
      ['a library without the exports', process.env.RAVCZIP_FOREIGN_LIBRARY, /is not the ravczip library.*CZIPInitialize/],
    ];
    const script = `const { Archive } = require(${JSON.stringify(BINDING)});
      for (let attempt = 0; attempt < 2; ++attempt) {
        try { new Archive(); } catch (error) { console.log(JSON.stringify([error.name, error.message])); }
      }`;
    for (const [label, library, reason] of cases) {
      const child = spawnSync(process.execPath, ['-e', script],
        { env: { ...process.env, RAVCZIP_LIBRARY: library }, encoding: 'utf8' });
      assert.equal(child.status, 0, `${label}: ${child.stderr}`);
      const errors = child.stdout.trim().split('\n').map((line) => JSON.parse(line));
      assert.equal(errors.length, 2, `${label}: ${child.stdout}`);
      for (const [name, message] of errors) {
        assert.equal(name, 'Error', label);
        assert.ok(message.includes(library), `${label}: ${message}`);
        assert.match(message, reason, label);
        assert.match(message, /RAVCZIP_LIBRARY must name the ravczip shared library/, label);
      }
    }
  } finally {
    fs.rmSync(folder, { recursive: true });
  }
});

// A path without a slash is still a path: the file in the working directory,
// not a name for the system's search to look up.
test('a relative RAVCZIP_LIBRARY is taken from the working directory',
  buildTreeOnly('library in RAVCZIP_LIBRARY'), () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'rz-'));
  try {
    fs.copyFileSync(process.env.RAVCZIP_LIBRARY, path.join(folder, 'libravczip-here.so'));
    const { LD_LIBRARY_PATH, ...env } = process.env;
    const loaded = loadIn({ ...env, RAVCZIP_LIBRARY: 'libravczip-here.so' }, folder);
    assert.equal(loaded.status, 0, loaded.stderr);
  } finally {
    fs.rmSync(folder, { recursive: true });
  }
});

// node carries a zlib of its own and exports its symbols; the library must
// still deflate with the zlib it links (the one Python's zlib module uses),
// so that a node host gets the same archive as any other.
test('entries are deflated by the zlib the library links',
  { skip: ON_WINDOWS && "Python's zlib, the reference, cannot be started from node.exe under Wine; the " +
    "stage compares the DLL's archive of the same text with the Linux library's, byte for byte" },
  () => withArchive(0, (archive) => {
  const text = wordText();
  archive.add('text.txt', text);
  const [entry] = readBack(archive.toBuffer());
  const script = 'import sys, zlib; c = zlib.compressobj(9, zlib.DEFLATED, -15, 8); ' +
    'print(len(c.compress(sys.stdin.buffer.read()) + c.flush()))';
  const expected = spawnSync('python3', ['-c', script], { input: text, encoding: 'utf8' });
  assert.equal(expected.status, 0, expected.stderr);
  assert.equal(entry.compressed, Number(expected.stdout));
}));
