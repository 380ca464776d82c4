'use strict';
// Build ZIP archives in memory with the ravczip shared library, over koffi.
//
//   const { Archive } = require('ravczip');
//   const archive = new Archive();
//   archive.add('hello.txt', Buffer.from('Hello\n'));
//   const zip = archive.toBuffer();
//   archive.close();
//
// The library is loaded on first use: from the path in RAVCZIP_LIBRARY when
// that is set, else the one the package carries for this platform
// (prebuilds/<platform>-<arch>/), else by name through the system's library
// search. libraryPath() names the file or name that was loaded.

const fs = require('node:fs');
const path = require('node:path');
const { isMainThread } = require('node:worker_threads');
const koffi = require('koffi');

// The library's version, RAVCZIP_VERSION_STRING in ravczip.h.
const VERSION = '0.1.0';

const INT32_MAX = 2 ** 31 - 1;
const INT32_MIN = -(2 ** 31);
// The longest name a ZIP header holds, in bytes.
const MAX_NAME_LENGTH = 65535;

// Results of the exports.
const EXPORT_RESULTS = Object.freeze({
  0: 'success',
  2: 'the buffer is smaller than the archive',
  3: 'bad input: no handle or name, no data for a positive size, or a negative size',
  7: "the central directory did not fit into the archive's buffer",
  8: 'the writer refused the entry',
  9: 'no handle or buffer, or a negative buffer size',
});

// ravczip.h's names of the two tables of codes, for messages.
const RESULT_NAMES = Object.freeze({
  0: 'CZIP_OK',
  2: 'CZIP_ERROR_BUFFER_TOO_SMALL',
  3: 'CZIP_ERROR_INPUT',
  7: 'CZIP_ERROR_TRAILER',
  8: 'CZIP_ERROR_ADD',
  9: 'CZIP_ERROR_ARGUMENT',
});
const LAST_ERROR_NAMES = Object.freeze({
  0: 'CZIP_LAST_OK',
  1: 'CZIP_LAST_NO_MEMORY',
  2: 'CZIP_LAST_BAD_METHOD',
  7: 'CZIP_LAST_WRITE',
  9: 'CZIP_LAST_INVALID',
});

// Values of the last error: why the writer refused an addition. 2, 7 and 9
// mean something else here than among the export results.
const ADD_ERRORS = Object.freeze({
  0: 'the latest addition succeeded',
  1: 'the entry list could not take the entry',
  2: 'unknown compression method',
  7: 'the archive has no room: its fixed buffer is full, its buffer cannot grow, ' +
    'it would pass 2^31 - 1 bytes, or compression failed',
  9: "the name has 65536 bytes or more, or the writer's state is inconsistent",
});
const LAST_WRITE = 7;
const ADD_REFUSED = 8;

// "7 (CZIP_ERROR_TRAILER)": a code with its name in ravczip.h, if it has one.
function numbered(code, names) {
  return code in names ? `${code} (${names[code]})` : `${code}`;
}

// A failed export. code is the export's result; for a refused addition
// (code 8) lastError is the library's last error, which says why.
// CZIPInitialize returns no code: its failure (no memory) has code null.
class RavczipError extends Error {
  constructor(functionName, code, lastError, reason) {
    let message;
    if (code === null) message = `${functionName}: no handle: out of memory`;
    else if (lastError === undefined) {
      message = `${functionName} returned ${numbered(code, RESULT_NAMES)}: ${EXPORT_RESULTS[code] ?? 'unknown result'}`;
    } else {
      message = `${functionName} returned ${numbered(code, RESULT_NAMES)}, ` +
        `last error ${numbered(lastError, LAST_ERROR_NAMES)}: ${reason}`;
    }
    super(message);
    this.name = 'RavczipError';
    this.function = functionName;
    this.code = code;
    this.lastError = lastError;
  }
}

function libraryNames() {
  if (process.platform === 'win32') return ['ravczip.dll'];
  if (process.platform === 'darwin') return ['libravczip.dylib'];
  return ['libravczip.so', 'libravczip.so.0'];
}

// The library the package carries for this platform and architecture, if
// it carries one: the published package has linux-x64, win32-x64 and
// win32-ia32.
function bundledFolder() {
  return path.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`);
}

function bundledLibrary() {
  return libraryNames().map((name) => path.join(bundledFolder(), name)).filter((file) => fs.existsSync(file)).slice(0, 1);
}

// What to change, for a message on a library that cannot serve.
function searchHint(explicit) {
  const names = libraryNames().join(' or ');
  if (explicit) {
    return 'RAVCZIP_LIBRARY must name the ravczip shared library itself; unset, the package\'s own library ' +
      `in ${bundledFolder()} is tried, then ${names} by name`;
  }
  return `set RAVCZIP_LIBRARY to its path, or put ${names} in ${bundledFolder()} ` +
    'or where the system\'s library search finds it ' +
    '(LD_LIBRARY_PATH or the system\'s library directories)';
}

// { lib, path } of the first candidate that loads.
function loadLibrary() {
  const explicit = process.env.RAVCZIP_LIBRARY;
  // The path made absolute: the loader takes one without a slash for a
  // name and would look it up in the system's directories instead.
  const candidates = explicit ? [path.resolve(explicit)] : [...bundledLibrary(), ...libraryNames()];
  const failures = [];
  for (const candidate of candidates) {
    try {
      // deep (RTLD_DEEPBIND on Linux): node exports a zlib of its own,
      // which would otherwise take the library's zlib calls; bound deep,
      // the library deflates with the zlib it was built and tested with and
      // gives the same archives as in any other host.
      return { lib: koffi.load(candidate, { deep: true }), path: candidate };
    } catch (error) {
      failures.push(`${candidate}: ${error.message}`);
    }
  }
  throw new Error('ravczip: cannot load the library' +
    (explicit ? ' named by RAVCZIP_LIBRARY' : '') + ` (${searchHint(explicit)})` +
    '\n  ' + failures.join('\n  '));
}

// Pointers are declared void *: names and data go in as Buffers, which
// koffi hands over in place, and the handle comes back as an address.
const SIGNATURES = {
  initialize: 'void *CZIPInitialize(int32_t initialSize)',
  finalize: 'int32_t CZIPFinalize(void *handle)',
  doAction: 'int32_t CZIPDoAction(void *handle, const void *name, const void *data, int32_t dataSize)',
  getSize: 'int32_t CZIPGetSizeBuffer(void *handle, _Out_ int32_t *archiveSize)',
  getBuffer: 'int32_t CZIPGetBuffer(void *handle, _Out_ void *buffer, int32_t bufferSize)',
  lastError: 'int32_t CZIPGetLastError(void *handle)',
};

let exportsOfLibrary = null;
let loadedPath = null;

function library() {
  if (exportsOfLibrary === null) {
    const { lib, path: loadedFrom } = loadLibrary();
    const bound = {};
    for (const [key, signature] of Object.entries(SIGNATURES)) {
      try {
        bound[key] = lib.func(signature);
      } catch (error) {
        // koffi's message names neither the file nor the setting to change.
        throw new Error(`ravczip: ${loadedFrom} is not the ravczip library: ${error.message} ` +
          `(${searchHint(process.env.RAVCZIP_LIBRARY)})`);
      }
    }
    exportsOfLibrary = bound;
    loadedPath = loadedFrom;
  }
  return exportsOfLibrary;
}

function typeName(value) {
  if (value === null) return 'null';
  if (typeof value === 'object') return value.constructor ? value.constructor.name : 'object';
  return typeof value;
}

// The name as the NUL-terminated bytes the library reads.
function terminatedName(name) {
  let bytes;
  if (typeof name === 'string') {
    // Buffer.from would silently put U+FFFD in a lone surrogate's place.
    if (!name.isWellFormed()) {
      throw new TypeError('name holds a lone surrogate, which has no UTF-8 form');
    }
    bytes = Buffer.from(name, 'utf8');
  } else if (name instanceof Uint8Array) {
    bytes = name;
  } else {
    throw new TypeError(`name must be a string or a Uint8Array/Buffer, not ${typeName(name)}`);
  }
  if (bytes.includes(0)) {
    throw new TypeError('name contains a NUL byte, which the library would take as its end');
  }
  if (bytes.length > MAX_NAME_LENGTH) {
    throw new RangeError(`name has ${bytes.length.toLocaleString('en-US')} bytes, over the 65,535-byte limit ` +
      'of a ZIP entry name');
  }
  const terminated = Buffer.alloc(bytes.length + 1);
  terminated.set(bytes);
  return terminated;
}

function checkedData(data) {
  if (typeof data === 'string') {
    throw new TypeError('data must be a Uint8Array or Buffer, not a string: pass Buffer.from(string) ' +
      'for its UTF-8 bytes');
  }
  if (!(data instanceof Uint8Array)) {
    throw new TypeError(`data must be a Uint8Array or Buffer, not ${typeName(data)}`);
  }
  if (data.length > INT32_MAX) {
    throw new RangeError(`data has ${data.length} bytes; the library takes at most ${INT32_MAX}`);
  }
  return data;
}

function checkedInitialSize(initialSize) {
  if (typeof initialSize !== 'number' || !Number.isInteger(initialSize)) {
    throw new TypeError(`initialSize must be an integer number, not ${typeName(initialSize)} ${String(initialSize)}`);
  }
  if (initialSize < INT32_MIN || initialSize > INT32_MAX) {
    throw new RangeError(`initialSize must lie between ${INT32_MIN} and ${INT32_MAX}, not ${initialSize}`);
  }
  return initialSize;
}

// Handles of archives that were dropped without close(): finalized when the
// object is collected. close() unregisters first, so each handle is released
// exactly once.
const unclosed = new FinalizationRegistry(release);

// Every handle not yet released, with its archive held weakly, for a worker
// thread's exit: its heap is torn down without the registry's callbacks,
// which would leave the handles of its unclosed archives allocated in the
// process for good. The main thread's end is the process's, which takes the
// memory with it; a release there would only close archives under 'exit'
// listeners that still use them.
const live = new Map();
if (!isMainThread) {
  process.once('exit', () => {
    for (const [handle, archive] of live) {
      const open = archive.deref();
      // Closed rather than just released: a later 'exit' listener that
      // still holds it gets an error, not a freed handle.
      if (open !== undefined) open.close();
      else release(handle);
    }
  });
}

function release(handle) {
  if (live.delete(handle)) library().finalize(handle);
}

class Archive {
  // initialSize as for CZIPInitialize: 0 grows from 1024 bytes, a negative
  // number grows from its magnitude, a positive one is a fixed buffer of
  // that many bytes.
  constructor(initialSize = 0) {
    this._fixedSize = checkedInitialSize(initialSize) > 0 ? initialSize : 0;
    this._lib = library();
    this._handle = this._lib.initialize(initialSize);
    if (!this._handle) {
      this._handle = null;
      throw new RavczipError('CZIPInitialize', null);
    }
    live.set(this._handle, new WeakRef(this));
    unclosed.register(this, this._handle, this);
  }

  _openHandle() {
    if (this._handle === null) throw new Error('ravczip: the archive is closed');
    return this._handle;
  }

  // Adds one entry. name: a string (stored as UTF-8) or a Uint8Array/Buffer
  // (stored as given); data: a Uint8Array/Buffer, read during the call only.
  add(name, data) {
    const handle = this._openHandle();
    const bytes = checkedData(data);
    const result = this._lib.doAction(handle, terminatedName(name), bytes.length ? bytes : null, bytes.length);
    if (result === ADD_REFUSED) {
      const lastError = this._lib.lastError(handle);
      throw new RavczipError('CZIPDoAction', result, lastError, this._refusalReason(lastError));
    }
    if (result !== 0) throw new RavczipError('CZIPDoAction', result);
  }

  _refusalReason(lastError) {
    if (lastError === LAST_WRITE && this._fixedSize > 0) {
      return `the fixed buffer of ${this._fixedSize} bytes has no room for the entry`;
    }
    return ADD_ERRORS[lastError] ?? 'unknown last error';
  }

  // The exact length of the archive toBuffer() returns now.
  size() {
    const length = [0];
    this._lib.getSize(this._openHandle(), length);
    return length[0];
  }

  // The finished archive, copied once into a new Buffer. The archive stays
  // open: more entries may be added and the larger archive taken again.
  toBuffer() {
    const handle = this._openHandle();
    const length = this.size();
    const buffer = Buffer.allocUnsafe(length);
    const result = this._lib.getBuffer(handle, buffer, length);
    if (result !== 0) throw new RavczipError('CZIPGetBuffer', result);
    return buffer;
  }

  // The writer's code for the latest addition that reached it.
  lastError() {
    return this._lib.lastError(this._openHandle());
  }

  get closed() {
    return this._handle === null;
  }

  // Releases the handle; later calls do nothing.
  close() {
    if (this._handle === null) return;
    const handle = this._handle;
    this._handle = null;
    unclosed.unregister(this);
    release(handle);
  }
}

// The path (or, found by the system's search, the name) of the library in
// use, loading it first if no archive has yet.
function libraryPath() {
  library();
  return loadedPath;
}

module.exports = {
  Archive, RavczipError, version: VERSION, RESULT_NAMES, LAST_ERROR_NAMES, MAX_NAME_LENGTH, libraryPath,
};
