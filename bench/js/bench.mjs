// The JavaScript peers: fflate's zipSync and JSZip, both at level 9.
// Usage: node bench.mjs fflate|jszip FILE COUNT SIZE REPS; prints one JSON line.
// Only the building of the archive is timed; the input is read and hashed first.
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { performance } from "node:perf_hooks";
import { resourceUsage } from "node:process";
import { zipSync } from "fflate";
import JSZip from "jszip";

const [peer, path, countText, sizeText, repsText] = process.argv.slice(2);
const count = Number(countText);
const size = Number(sizeText);
const reps = Number(repsText);
const file = readFileSync(path);
if (file.length < count * size) throw new Error("input file too short");
const input = new Uint8Array(file.buffer, file.byteOffset, count * size);
const digest = createHash("sha256").update(input).digest("hex");
const names = Array.from({ length: count }, (_, i) => String(i).padStart(6, "0") + ".txt");
const entries = names.map((name, i) => [name, input.subarray(i * size, (i + 1) * size)]);
const stamp = new Date(2024, 0, 1);

function buildFflate() {
  const files = {};
  for (const [name, data] of entries) files[name] = [data, { level: 9, mtime: stamp }];
  return zipSync(files, { level: 9 }).length;
}

async function buildJszip() {
  const zip = new JSZip();
  for (const [name, data] of entries) zip.file(name, data, { binary: true, date: stamp });
  const out = await zip.generateAsync({
    type: "uint8array", compression: "DEFLATE", compressionOptions: { level: 9 },
  });
  return out.length;
}

const build = { fflate: buildFflate, jszip: buildJszip }[peer];
if (!build) throw new Error("unknown peer " + peer);
const seconds = [];
let length = 0;
for (let rep = 0; rep < reps; ++rep) {
  const start = performance.now();
  length = await build();
  seconds.push((performance.now() - start) / 1000);
}
console.log(JSON.stringify({
  peer, entries: count, input_bytes: count * size, sha256: digest, seconds,
  archive_bytes: length, max_rss_kb: resourceUsage().maxRSS,
}));
