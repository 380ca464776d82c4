// Types of the ravczip package (index.js): build ZIP archives in memory
// with the ravczip shared library.
/// <reference types="node" />

/** The options of one entry; each left out keeps what `add(name, data)` writes. */
export interface EntryOptions {
  /** Keep the data uncompressed (method 0); no `level` with it. */
  stored?: boolean;
  /** Deflate level, 1 (fastest) to 9 (smallest); 9 when left out. */
  level?: number;
  /**
   * The entry's modification time: a Date, or seconds since the epoch as
   * `fs.utimes` takes them (rounded down). The MS-DOS fields get its local
   * time, an extended-timestamp field its exact second (1970 to 2038).
   * Left out: the time the archive was created.
   */
  modified?: Date | number;
  /**
   * The entry's st_mode, file type and permission bits (at most 0o177777):
   * 0o100644 for a file, 0o40755 for a directory, 0o120777 for a symbolic
   * link. Left out: the entry is "made by MS-DOS", with no mode.
   */
  mode?: number;
  /**
   * Whether the name is flagged as UTF-8 (general-purpose bit 11). Left
   * out, a string name beyond ASCII is flagged and a Uint8Array name is not;
   * true flags either (bytes that are not valid UTF-8 are then refused).
   */
  utf8?: boolean;
}

/** A code of ravczip.h: its number and its name there (null for a number the header lacks). */
export interface Code {
  readonly value: number;
  readonly name: string | null;
}

/** What an export's failure throws. */
export class RavczipError extends Error {
  constructor(functionName: string, result: number | null, lastError?: number | null, reason?: string);
  readonly name: 'RavczipError';
  /** The export that failed, such as `'CZIPDoAction'`. */
  readonly function: string;
  /** The export's result; null for CZIPInitialize, which returns none. */
  readonly result: Code | null;
  /** The library's last error, read right after the failing call; null without a handle. */
  readonly lastError: Code | null;
  /** The result's number, as `result.value`. */
  readonly code: number | null;
}

/** What a call on a closed archive throws. */
export interface ClosedArchiveError extends Error {
  readonly code: 'ERR_RAVCZIP_CLOSED';
}

/** One archive handle, open until `close()`. */
export class Archive {
  /**
   * initialSize as for CZIPInitialize: 0 grows from 1024 bytes, a negative
   * number grows from its magnitude, a positive one is a fixed buffer of
   * that many bytes.
   */
  constructor(initialSize?: number);
  /**
   * Adds one entry. A string name is stored as UTF-8, a Uint8Array as
   * given; the data's bytes are read during the call only.
   */
  add(name: string | Uint8Array, data: ArrayBufferView | ArrayBuffer, options?: EntryOptions): void;
  /** The exact length of the archive `toBuffer()` returns now. */
  size(): number;
  /** The finished archive, copied once into a new Buffer; the archive stays open. */
  toBuffer(): Buffer;
  /** The writer's code (CZIP_LAST_*) for the latest addition that reached it. */
  lastError(): number;
  /** Whether `close()` was called. */
  readonly closed: boolean;
  /** Releases the handle; a second call does nothing. */
  close(): void;
  /** `close()`, for `using`. */
  [Symbol.dispose](): void;
}

/** The library's version, RAVCZIP_VERSION_STRING of ravczip.h. */
export const version: string;
/** The names of the exports' results in ravczip.h, by number. */
export const RESULT_NAMES: Readonly<Record<number, string>>;
/** The names of the last errors in ravczip.h, by number. */
export const LAST_ERROR_NAMES: Readonly<Record<number, string>>;
/** The most bytes a name may have: 65535. */
export const MAX_NAME_LENGTH: 65535;
/** The path, or name, of the library loaded, loading it first if no archive has. */
export function libraryPath(): string;
