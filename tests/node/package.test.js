'use strict';
// The package as npm installs it from the tarball, which RAVCZIP_NODE_PACKAGE
// names (the windows-node stage sets it, on Windows under Wine and on
// Linux): with RAVCZIP_LIBRARY unset it loads the library it carries for
// this platform and no other; RAVCZIP_LIBRARY still comes first; and one
// that cannot serve is named in the error, with the setting to change.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');
const { BINDING, ON_WINDOWS, readBack } = require('./helpers');

const skip = process.env.RAVCZIP_NODE_PACKAGE ? false : 'RAVCZIP_NODE_PACKAGE names no installed package';
const LIBRARY_NAME = ON_WINDOWS ? 'ravczip.dll' : 'libravczip.so';
const OWN_LIBRARY = path.join(BINDING, 'prebuilds', `${process.platform}-${process.arch}`, LIBRARY_NAME);

// Windows' file names do not tell case apart.
const samePath = (file) => (ON_WINDOWS ? path.resolve(file).toLowerCase() : path.resolve(file));

// A child node builds a one-entry archive through the package and reports
// it with the ravczip libraries loaded into the process.
function loadIn(env, cwd) {
  const script = `const path = require('node:path');
    const { Archive } = require(${JSON.stringify(BINDING)});
    const archive = new Archive(); archive.add('x.txt', Buffer.from('loaded')); const zip = archive.toBuffer(); archive.close();
    const loaded = process.report.getReport().sharedObjects.filter((file) => /ravczip/i.test(path.basename(file)));
    process.stdout.write(JSON.stringify({ zip: zip.toString('hex'), loaded }));`;
  const { RAVCZIP_LIBRARY, ...rest } = process.env;
  const child = spawnSync(process.execPath, ['-e', script], { env: { ...rest, ...env }, cwd, encoding: 'utf8' });
  return { ...child, result: child.status === 0 ? JSON.parse(child.stdout) : null };
}

function assertLoaded(child, library) {
  assert.equal(child.status, 0, child.stderr);
  assert.deepEqual(child.result.loaded.map(samePath), [samePath(library)]);
  const [entry] = readBack(Buffer.from(child.result.zip, 'hex'));
  assert.equal(entry.data.toString(), 'loaded');
}

function withFolder(body) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'rz-'));
  try {
    return body(folder);
  } finally {
    fs.rmSync(folder, { recursive: true });
  }
}

test('with RAVCZIP_LIBRARY unset the package loads its own library', { skip }, () => {
  assert.ok(fs.existsSync(OWN_LIBRARY), `the package has no ${OWN_LIBRARY}`);
  assertLoaded(loadIn({}), OWN_LIBRARY);
});

test('RAVCZIP_LIBRARY comes before the package\'s own library, also as a relative path', { skip }, () =>
  withFolder((folder) => {
    const copy = path.join(folder, `copy-${LIBRARY_NAME}`);
    fs.copyFileSync(OWN_LIBRARY, copy);
    assertLoaded(loadIn({ RAVCZIP_LIBRARY: copy }), copy);
    assertLoaded(loadIn({ RAVCZIP_LIBRARY: path.basename(copy) }, folder), copy);
  }));

test('a RAVCZIP_LIBRARY that cannot serve is named, with the setting to change', { skip }, () =>
  withFolder((folder) => {
    const text = path.join(folder, LIBRARY_NAME);
    fs.writeFileSync(text, 'not a library\n'.repeat(20));
    for (const library of [path.join(folder, 'no', LIBRARY_NAME), folder, text]) {
      const child = loadIn({ RAVCZIP_LIBRARY: library });
      assert.notEqual(child.status, 0, `${library} was loaded`);
      assert.ok(child.stderr.includes(`cannot load the library named by RAVCZIP_LIBRARY`), child.stderr);
      assert.ok(child.stderr.includes(library), child.stderr);
      assert.match(child.stderr, /RAVCZIP_LIBRARY must name the ravczip shared library/);
    }
  }));
