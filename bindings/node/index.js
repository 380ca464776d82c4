'use strict';
// Build ZIP archives in memory with the ravczip shared library, over koffi.
//
//   const { Archive } = require('ravczip');
//   const archive = new Archive();
//   archive.add('hello.txt', Buffer.from('Hello\n'));
//   archive.add('mimetype', Buffer.from('application/epub+zip'), { stored: true });
//   const zip = archive.toBuffer();
//   archive.close();
//
// index.d.ts declares the same interface for TypeScript.
//
// The library is loaded on first use: from the path in RAVCZIP_LIBRARY when
// that is set, else the one the package carries for this platform
// (prebuilds/<platform>-<arch>/), else by name through the system's library
// search. libraryPath() names the file or name that was loaded.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { types } = require('node:util');
const { isMainThread } = require('node:worker_threads');
const koffi = require('koffi');

// The library's version, RAVCZIP_VERSION_STRING in ravczip.h.
const VERSION = '0.2.0';

const INT32_MAX = 2 ** 31 - 1;
const INT32_MIN = -(2 ** 31);
// The longest name a ZIP header holds, in bytes.
const MAX_NAME_LENGTH = 65535;

// Results of the exports.
const EXPORT_RESULTS = Object.freeze({
  0: 'success',
  2: 'the buffer is smaller than the archive',
  3: 'bad input: no handle or name, no data for a positive size, a negative size, or bad entry options',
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
  9: "the name has 65536 bytes or more, is not valid UTF-8 where flagged so, or the writer's state is inconsistent",
});
const LAST_WRITE = 7;
const LAST_INVALID = 9;
const ADD_REFUSED = 8;

// CZIP_ENTRY_* of ravczip.h.
const ENTRY_STORED = 0x1;
const ENTRY_UTF8 = 0x2;
const ENTRY_MODIFIED = 0x4;

// "7 (CZIP_ERROR_TRAILER)": a code with its name in ravczip.h, if it has one.
function numbered(code, names) {
  return code in names ? `${code} (${names[code]})` : `${code}`;
}

// A code as an error carries it: its number and its name in ravczip.h
// (null for a number the header lacks). Frozen, as it describes the call
// that failed.
function codeOf(value, names) {
  return Object.freeze({ value, name: names[value] ?? null });
}

// A failed export. result is the export's result and lastError the
// library's last error, read right after the call, each as { value, name };
// code is the result's number, as it always was. CZIPInitialize returns no
// code: its failure (no memory) has result, lastError and code null.
class RavczipError extends Error {
  constructor(functionName, result, lastError, reason) {
    let message;
    if (result === null) message = `${functionName}: no handle: out of memory`;
    else if (result !== ADD_REFUSED || lastError === undefined || lastError === null) {
      message = `${functionName} returned ${numbered(result, RESULT_NAMES)}: ${EXPORT_RESULTS[result] ?? 'unknown result'}`;
    } else {
      message = `${functionName} returned ${numbered(result, RESULT_NAMES)}, ` +
        `last error ${numbered(lastError, LAST_ERROR_NAMES)}: ${reason ?? ADD_ERRORS[lastError] ?? 'unknown last error'}`;
    }
    super(message);
    this.name = 'RavczipError';
    this.function = functionName;
    this.code = result;
    this.result = result === null ? null : codeOf(result, RESULT_NAMES);
    this.lastError = lastError === undefined || lastError === null ? null : codeOf(lastError, LAST_ERROR_NAMES);
  }
}

// What a call on a closed archive throws, as Node's own closed resources
// do: an Error with a code of its own.
function closedError() {
  const error = new Error('ravczip: the archive is closed');
  error.code = 'ERR_RAVCZIP_CLOSED';
  return error;
}

function libraryNames() {
  if (process.platform === 'win32') return ['ravczip.dll'];
  if (process.platform === 'darwin') return ['libravczip.dylib'];
  return ['libravczip.so', 'libravczip.so.0'];
}

// The library the package carries for this platform and architecture, if
// it carries one: the published package has linux-x64, linux-arm64,
// win32-x64 and win32-ia32.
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

// Data goes in as an array, which koffi hands over in place, and the
// handle comes back as an address (a BigInt). The name is a char pointer:
// koffi encodes a string into UTF-8 with a NUL after it on its own side,
// and passes a Uint8Array (terminated here) in place. A pointer given as a
// BigInt is the first kind koffi tries, and so the cheapest to pass: no
// data is 0n, and the options are the address of a buffer of this module's
// (OPTIONS_ADDRESS).
const SIGNATURES = {
  initialize: 'void *CZIPInitialize(int32_t initialSize)',
  finalize: 'int32_t CZIPFinalize(void *handle)',
  doAction: 'int32_t CZIPDoAction(void *handle, const char *name, const void *data, int32_t dataSize)',
  doActionEx: 'int32_t CZIPDoActionEx(void *handle, const char *name, const void *data, int32_t dataSize, ' +
    'const void *options)',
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

// The engine's own functions, taken at load, for what reaches the library:
// an array's byte length and its kind come from its internal slots, never
// from properties that an own property, a subclass or a later change to a
// prototype could make lie (a length larger than the array had the library
// read past its end).
const uncurry = (fn) => Function.prototype.call.bind(fn);
const getterOf = (prototype, key) => uncurry(Object.getOwnPropertyDescriptor(prototype, key).get);
const TypedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
const byteLengthOf = getterOf(TypedArrayPrototype, 'byteLength');
const bufferOf = getterOf(TypedArrayPrototype, 'buffer');
const dataViewByteLength = getterOf(DataView.prototype, 'byteLength');
const arrayBufferByteLength = getterOf(ArrayBuffer.prototype, 'byteLength');
// Node.js 22 and later have it; before, a detached buffer is told by the
// TypeError of a view made over it.
const detachedGetter = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'detached');
const isDetachedBuffer = detachedGetter ? uncurry(detachedGetter.get) : (buffer) => {
  if (arrayBufferByteLength(buffer) !== 0) return false;
  try {
    new Uint8Array(buffer); // eslint-disable-line no-new
    return false;
  } catch {
    return true;
  }
};
// 'Uint8Array' for a Uint8Array or Buffer, undefined for anything that is
// no typed array, whatever its prototype says.
const typedArrayKind = getterOf(TypedArrayPrototype, Symbol.toStringTag);
const { isArrayBuffer, isDataView, isDate, isSharedArrayBuffer } = types;
const includesOf = uncurry(TypedArrayPrototype.includes);
const atOf = uncurry(TypedArrayPrototype.at);
const setOf = uncurry(TypedArrayPrototype.set);
const isWellFormed = uncurry(String.prototype.isWellFormed);
const stringIncludes = uncurry(String.prototype.includes);
const charCodeAt = uncurry(String.prototype.charCodeAt);
const getTime = uncurry(Date.prototype.getTime);
const utf8Length = Buffer.byteLength.bind(Buffer);
const allocUnsafe = Buffer.allocUnsafe.bind(Buffer);
const { isInteger } = Number;
const { floor } = Math;

const isUint8Array = (value) => typedArrayKind(value) === 'Uint8Array';

// Uint8Array names are written here, NUL-terminated, for the call that reads
// them: the library reads the name during CZIPDoAction only, and no other
// call runs in between. Longer names get a buffer of their own.
const NAME_SCRATCH = Buffer.alloc(4096);

function nulInName() {
  return new TypeError('name contains a NUL byte, which the library would take as its end');
}

function nameTooLong(length) {
  return new RangeError(`name has ${length.toLocaleString('en-US')} bytes, over the 65,535-byte limit ` +
    'of a ZIP entry name');
}

// Each UTF-16 unit takes at most 3 bytes of UTF-8: a string of up to this
// many units is within the limit without its bytes being counted.
const SURELY_SHORT = floor(MAX_NAME_LENGTH / 3);

// A string name, checked; koffi encodes it.
function checkedText(name) {
  // Buffer.from and koffi alike would silently put U+FFFD in a lone
  // surrogate's place: a name other than the one given.
  if (!isWellFormed(name)) {
    throw new TypeError('name holds a lone surrogate, which has no UTF-8 form');
  }
  if (stringIncludes(name, '\0')) throw nulInName();
  if (name.length > SURELY_SHORT) {
    const length = utf8Length(name, 'utf8');
    if (length > MAX_NAME_LENGTH) throw nameTooLong(length);
  }
  return name;
}

// Plain ASCII without a NUL and within the limit: the names that need no
// other check, and no flag.
function isPlainName(name) {
  const { length } = name;
  if (length > MAX_NAME_LENGTH) return false;
  for (let i = 0; i < length; ++i) {
    const unit = charCodeAt(name, i);
    if (unit === 0 || unit > 0x7f) return false;
  }
  return true;
}

function isAscii(name) {
  for (let i = 0; i < name.length; ++i) {
    if (charCodeAt(name, i) > 0x7f) return false;
  }
  return true;
}

// A Uint8Array name as the NUL-terminated bytes the library reads.
function terminatedName(name) {
  if (!isUint8Array(name)) {
    throw new TypeError(`name must be a string or a Uint8Array/Buffer, not ${typeName(name)}`);
  }
  if (includesOf(name, 0)) throw nulInName();
  const length = byteLengthOf(name);
  if (length > MAX_NAME_LENGTH) throw nameTooLong(length);
  const terminated = length < NAME_SCRATCH.length ? NAME_SCRATCH : allocUnsafe(length + 1);
  setOf(terminated, name);
  terminated[length] = 0;
  return terminated;
}

const DATA_TYPES = 'an ArrayBuffer or ArrayBufferView (Buffer, any typed array, DataView)';

function detachedData() {
  return new TypeError('data is backed by a detached ArrayBuffer (one transferred away), which holds no ' +
    'bytes to read');
}

// An empty typed array, told from one whose buffer was detached, which
// also reads as empty. at() throws a TypeError for a view it cannot read
// (detached, or out of the bounds of a resizable buffer that shrank) and
// is otherwise a no-op on an empty one; the exact test, which goes through
// the buffer, runs only after it threw.
function checkEmptyView(data) {
  try {
    atOf(data, 0);
  } catch {
    const buffer = bufferOf(data);
    if (!isSharedArrayBuffer(buffer) && isDetachedBuffer(buffer)) throw detachedData();
  }
}

// The data's byte length, from the array itself: a typed array's or a
// DataView's view, or a whole ArrayBuffer.
function checkedDataSize(data) {
  let size;
  if (typedArrayKind(data) !== undefined) {
    size = byteLengthOf(data);
    if (size === 0) checkEmptyView(data);
  } else if (isDataView(data)) {
    try {
      size = dataViewByteLength(data);
    } catch {
      throw detachedData(); // the getter's own TypeError: the only one it throws
    }
  } else if (isArrayBuffer(data)) {
    if (isDetachedBuffer(data)) throw detachedData();
    size = arrayBufferByteLength(data);
  } else if (typeof data === 'string') {
    throw new TypeError(`data must be ${DATA_TYPES}, not a string: pass Buffer.from(string) for its UTF-8 bytes`);
  } else {
    throw new TypeError(`data must be ${DATA_TYPES}, not ${typeName(data)}`);
  }
  if (size > INT32_MAX) {
    throw new RangeError(`data has ${size} bytes; the library takes at most ${INT32_MAX}`);
  }
  return size;
}

// The CZIPEntryOptions the library reads, filled for one call as the
// names' scratch buffer is: five 32-bit words, the 64-bit time as two. An
// ArrayBuffer of its own, whose memory lies outside the garbage-collected
// heap and never moves, so its address, taken once, stays valid for as long
// as this module holds OPTION_WORDS; koffi passes that BigInt as it is.
const OPTION_WORDS = new Int32Array(new ArrayBuffer(24));
const OPTIONS_ADDRESS = koffi.address(bufferOf(OPTION_WORDS));
const LOW_WORD = os.endianness() === 'LE' ? 4 : 5;
const TWO_TO_32 = 2 ** 32;
const TWO_TO_63 = 2 ** 63;
OPTION_WORDS[0] = byteLengthOf(OPTION_WORDS);
// No data: a null pointer, as koffi takes it the fastest.
const NO_DATA = 0n;

function optionType(key, expected, value) {
  return new TypeError(`options.${key} must be ${expected}, not ${typeName(value)} ${String(value)}`);
}

// Seconds since 1970-01-01 00:00:00 UTC, rounded down: a Date, or a number
// of seconds as fs.utimes takes it.
function checkedSeconds(modified) {
  let seconds;
  if (typeof modified === 'number') seconds = modified;
  else if (isDate(modified)) seconds = getTime(modified) / 1000;
  else throw optionType('modified', 'a Date or a number of seconds since the epoch', modified);
  if (!Number.isFinite(seconds)) {
    throw new RangeError(`options.modified must be a valid time, not ${String(modified)}`);
  }
  seconds = floor(seconds);
  if (seconds < -TWO_TO_63 || seconds >= TWO_TO_63) {
    throw new RangeError(`options.modified is ${seconds} seconds from the epoch, beyond what 64 bits hold`);
  }
  return seconds;
}

function optionsNotObject(options) {
  return new TypeError(`options must be an object, not ${typeName(options)} ${String(options)}`);
}

// The options of one addition from the caller's object, each read once, in
// this order (a getter may run code). A function apart from add: compiled
// into a caller's loop, add would bring the reads and checks along, and
// the compiler takes that much longer over the loop.
function optionsOf(options, beyondAscii) {
  let stored; let level; let modified; let mode; let utf8;
  if (options !== undefined && options !== null) {
    if (typeof options !== 'object') throw optionsNotObject(options);
    ({ stored, level, modified, mode, utf8 } = options);
  }
  return entryOptions(stored, level, modified, mode, utf8, beyondAscii);
}

// The options of one addition, as optionsOf read them, checked so that
// the library refuses none of them: OPTION_WORDS filled and
// OPTIONS_ADDRESS returned, or null where they ask for nothing beyond
// CZIPDoAction's entry.
function entryOptions(stored, level, modified, mode, utf8, beyondAscii) {
  let flags = 0;
  if (stored === true) flags = ENTRY_STORED;
  else if (stored !== undefined && stored !== false) throw optionType('stored', 'a boolean', stored);
  if (utf8 === true || (utf8 === undefined && beyondAscii)) flags |= ENTRY_UTF8;
  else if (utf8 !== undefined && utf8 !== false) throw optionType('utf8', 'a boolean', utf8);
  if (level === undefined) level = 0;
  else if (typeof level !== 'number' || !isInteger(level)) throw optionType('level', 'an integer from 1 to 9', level);
  else if (flags & ENTRY_STORED) throw new TypeError('options.level is for deflated entries; a stored entry has none');
  else if (level < 1 || level > 9) {
    throw new RangeError(`options.level must lie between 1 (fastest) and 9 (smallest), not ${level}; ` +
      'stored: true keeps the data uncompressed');
  }
  if (mode === undefined) mode = 0;
  else if (typeof mode !== 'number' || !isInteger(mode)) throw optionType('mode', 'an integer st_mode such as 0o100644', mode);
  else if (mode < 1 || mode > 0xffff) {
    throw new RangeError(`options.mode must be an st_mode from 1 to 0o177777 (file type and permission bits, ` +
      `such as 0o100644), not 0o${mode.toString(8)}`);
  }
  let seconds = 0;
  if (modified !== undefined) {
    seconds = checkedSeconds(modified);
    flags |= ENTRY_MODIFIED;
  }
  if (flags === 0 && level === 0 && mode === 0) return null;
  OPTION_WORDS[1] = flags;
  OPTION_WORDS[2] = level;
  OPTION_WORDS[3] = mode;
  const high = floor(seconds / TWO_TO_32);
  OPTION_WORDS[LOW_WORD] = seconds - high * TWO_TO_32;
  OPTION_WORDS[9 - LOW_WORD] = high;
  return OPTIONS_ADDRESS;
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

// Every call converts its arguments before it takes the handle, with the
// engine's own functions, so no code of the caller's runs while the handle
// is in use. A close() that would come within a call on the same archive
// all the same (the calls are written so that none can) is deferred: the
// archive counts as closed at once, the call finishes with the handle it
// took, and the handle is released as that call returns.
class Archive {
  // initialSize as for CZIPInitialize: 0 grows from 1024 bytes, a negative
  // number grows from its magnitude, a positive one is a fixed buffer of
  // that many bytes.
  constructor(initialSize = 0) {
    this._fixedSize = checkedInitialSize(initialSize) > 0 ? initialSize : 0;
    // Calls of this archive in progress, and a handle that close() took
    // from them, released when the last returns.
    this._calls = 0;
    this._unreleased = null;
    this._lib = library();
    this._handle = this._lib.initialize(initialSize);
    if (!this._handle) {
      this._handle = null;
      throw new RavczipError('CZIPInitialize', null);
    }
    live.set(this._handle, new WeakRef(this));
    unclosed.register(this, this._handle, this);
  }

  // The handle, for a call that ends with _leave().
  _enter() {
    const handle = this._handle;
    if (handle === null) throw closedError();
    ++this._calls;
    return handle;
  }

  _leave() {
    if (--this._calls === 0 && this._unreleased !== null) {
      const handle = this._unreleased;
      this._unreleased = null;
      release(handle);
    }
  }

  // Adds one entry. name: a string (stored as UTF-8, flagged as UTF-8 when
  // not plain ASCII) or a Uint8Array/Buffer (stored as given); data: an
  // ArrayBuffer or any ArrayBufferView, its bytes read during the call
  // only; options: { stored, level, modified, mode, utf8 } (see index.d.ts).
  //
  // The common kinds (a typed array, a plain ASCII name) are checked here
  // in a few steps, the rest by the functions that tell every case apart:
  // add stays small, which the engine compiles sooner, in less time, and
  // into its caller; in a process's first thousands of calls that time is
  // a large part of what the binding costs.
  add(name, data, options) {
    let size = typedArrayKind(data) === undefined ? -1 : byteLengthOf(data);
    if (size === 0) checkEmptyView(data);
    else if (size < 0 || size > INT32_MAX) size = checkedDataSize(data);
    let argument = name;
    let beyondAscii = false;
    if (typeof name !== 'string') {
      argument = terminatedName(name);
    } else if (!isPlainName(name)) {
      checkedText(name);
      beyondAscii = !isAscii(name);
    }
    const packed = options === undefined && !beyondAscii ? null : optionsOf(options, beyondAscii);
    const handle = this._enter();
    try {
      const result = packed === null
        ? this._lib.doAction(handle, argument, size ? data : NO_DATA, size)
        : this._lib.doActionEx(handle, argument, size ? data : NO_DATA, size, packed);
      if (result !== 0) this._throwForAddition(result, handle, packed !== null);
    } finally {
      this._leave();
    }
  }

  _throwForAddition(result, handle, withOptions) {
    const functionName = withOptions ? 'CZIPDoActionEx' : 'CZIPDoAction';
    const lastError = this._lib.lastError(handle);
    if (result !== ADD_REFUSED) throw new RavczipError(functionName, result, lastError);
    throw new RavczipError(functionName, result, lastError,
      this._refusalReason(lastError, withOptions && (OPTION_WORDS[1] & ENTRY_UTF8) !== 0));
  }

  _refusalReason(lastError, flaggedUtf8) {
    if (lastError === LAST_WRITE && this._fixedSize > 0) {
      return `the fixed buffer of ${this._fixedSize} bytes has no room for the entry`;
    }
    if (lastError === LAST_INVALID && flaggedUtf8) {
      return 'the name is not valid UTF-8, which utf8: true asks for';
    }
    return ADD_ERRORS[lastError] ?? 'unknown last error';
  }

  // The exact length of the archive toBuffer() returns now.
  size() {
    const length = [0];
    const handle = this._enter();
    try {
      this._lib.getSize(handle, length);
    } finally {
      this._leave();
    }
    return length[0];
  }

  // The finished archive, copied once into a new Buffer. The archive stays
  // open: more entries may be added and the larger archive taken again.
  toBuffer() {
    const handle = this._enter();
    try {
      const buffer = allocUnsafe(this.size());
      const result = this._lib.getBuffer(handle, buffer, byteLengthOf(buffer));
      if (result !== 0) throw new RavczipError('CZIPGetBuffer', result, this._lib.lastError(handle));
      return buffer;
    } finally {
      this._leave();
    }
  }

  // The writer's code for the latest addition that reached it.
  lastError() {
    const handle = this._enter();
    try {
      return this._lib.lastError(handle);
    } finally {
      this._leave();
    }
  }

  get closed() {
    return this._handle === null;
  }

  // Releases the handle; later calls do nothing. Within a call on this
  // archive, the handle is released as that call returns.
  close() {
    if (this._handle === null) return;
    const handle = this._handle;
    this._handle = null;
    unclosed.unregister(this);
    if (this._calls > 0) this._unreleased = handle;
    else release(handle);
  }
}

// `using archive = new Archive()` closes it at the end of the block, where
// the runtime has explicit resource management.
if (typeof Symbol.dispose === 'symbol') {
  Object.defineProperty(Archive.prototype, Symbol.dispose, {
    value: function dispose() { this.close(); }, writable: true, configurable: true,
  });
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
