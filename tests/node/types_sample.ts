// Every call of the package, as a TypeScript host writes it: check_types.sh
// runs tsc --strict --noEmit over this file, the package resolved by its
// name through package.json's "types". The lines under "@ts-expect-error"
// must be errors (tsc reports one that is not), so each shows that the
// declarations refuse what the binding refuses.
import * as fs from 'node:fs';
import { Archive, Code, EntryOptions, LAST_ERROR_NAMES, MAX_NAME_LENGTH, RESULT_NAMES, RavczipError, libraryPath,
  version } from 'ravczip';

function build(): Buffer {
  using archive = new Archive();
  archive.add('mimetype', Buffer.from('application/epub+zip'), { stored: true });
  archive.add('données.txt', new TextEncoder().encode('text'), { level: 1 });
  archive.add(Buffer.from('raw'), new DataView(new ArrayBuffer(8), 2, 4), { utf8: false });
  archive.add(new Uint8Array([0x61]), new Float64Array([1.5]), { utf8: true });
  archive.add('bin/', new ArrayBuffer(0), { stored: true, mode: 0o40755, modified: new Date(2024, 4, 6) });
  const options: EntryOptions = { mode: 0o100755, modified: 1714979290 };
  archive.add('bin/tool', Buffer.from('#!/bin/sh\n'), options);
  const length: number = archive.size();
  const last: number = archive.lastError();
  const zip: Buffer = archive.toBuffer();
  const closed: boolean = archive.closed;
  if (closed || length !== zip.length || last !== 0) throw new Error('unexpected state');
  return zip;
}

function refusal(): string {
  const tiny = new Archive(64);
  try {
    tiny.add('big.bin', Buffer.alloc(4096));
    return 'added';
  } catch (error) {
    if (!(error instanceof RavczipError)) throw error;
    const result: Code | null = error.result;
    const lastError: Code | null = error.lastError;
    const code: number | null = error.code;
    return `${error.function} ${result?.name} ${lastError?.value} ${code} ${error.message}`;
  } finally {
    tiny.close();
    tiny[Symbol.dispose]();
  }
}

function refusedByTheTypes(archive: Archive): void {
  // @ts-expect-error a number is no name
  archive.add(5, Buffer.alloc(0));
  // @ts-expect-error a string is no data
  archive.add('n', 'text');
  // @ts-expect-error stored is a boolean
  archive.add('n', Buffer.alloc(0), { stored: 1 });
  // @ts-expect-error level is a number
  archive.add('n', Buffer.alloc(0), { level: '9' });
  // @ts-expect-error modified is a Date or a number
  archive.add('n', Buffer.alloc(0), { modified: '2024-01-01' });
  // @ts-expect-error an unknown option
  archive.add('n', Buffer.alloc(0), { compress: false });
  // @ts-expect-error the result is no number
  const value: number = new RavczipError('CZIPGetBuffer', 7).result;
  // @ts-expect-error closed is read-only
  archive.closed = true;
  void value;
}

fs.writeFileSync('sample.zip', build());
console.log(refusal(), version, RESULT_NAMES[8], LAST_ERROR_NAMES[7], MAX_NAME_LENGTH, libraryPath());
void refusedByTheTypes;
