// The document route on a 30 MiB PDF, the way the reader loads it: many small byte ranges.
//
//   ranges — the whole file as 480 ranges of 64 KiB over one kept-alive connection, beside this
//            process opening the file and reading the same ranges with positioned reads (the
//            floor), and reading the whole file as each range once cost the host.
//   memory — the host's peak resident memory (VmHWM) before any PDF request, after the ranges,
//            after four clients reading 200 random ranges each at once, and after five whole-file
//            reads. Target: the peak grows by less than a quarter of the file (7.5 MiB), so no
//            request holds the file, or a range of it beyond one read buffer, in memory.
//
// Prints every figure and whether its target is met; a missed target does not fail the run.
//
//   node bench/docs.mjs
import { randomBytes } from 'node:crypto';
import { closeSync, openSync, readFileSync, readSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { join } from 'node:path';
import { startHost } from '../tests/support/host.mjs';
import { makeWebTree, docIdOf } from '../tests/host/fixture.mjs';
import { peakMemory, timed } from './measure.mjs';

const MiB = 1024 * 1024;
const SIZE = 30 * MiB;
const PIECE = 64 * 1024;
const mib = (x) => `${(x / MiB).toFixed(1)} MiB`;

function getter(port, agent) {
  return (path, range) => new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path, agent, headers: range ? { Range: range } : {} }, (res) => {
      let length = 0;
      res.on('data', (c) => { length += c.length; });
      res.on('end', () => resolve({ status: res.statusCode, length }));
    });
    req.on('error', reject);
    req.end();
  });
}

const tree = makeWebTree();
const host = await startHost({ webDir: tree.dir });
try {
  const pdf = Buffer.concat([Buffer.from('%PDF-1.7\n'), randomBytes(SIZE - 9)]);
  const name = `${docIdOf(pdf)}.pdf`;
  const file = join(host.dataDir, 'content', 'docs', name);
  writeFileSync(file, pdf);
  const port = Number(new URL(host.url).port);
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const get = getter(port, agent);
  const path = `/docs/${name}`;
  const pid = host.proc.pid;

  const start = peakMemory(pid);
  const ranges = [];
  for (let at = 0; at < SIZE; at += PIECE) ranges.push([at, Math.min(at + PIECE, SIZE) - 1]);

  const t0 = process.hrtime.bigint();
  for (const [first, last] of ranges) {
    const res = await get(path, `bytes=${first}-${last}`);
    if (res.status !== 206 || res.length !== last - first + 1) throw new Error(`range ${first}-${last}: ${res.status}, ${res.length} bytes`);
  }
  const hostMs = Number(process.hrtime.bigint() - t0) / 1e6;
  const afterRanges = peakMemory(pid);

  const buffer = Buffer.alloc(PIECE);
  const plainMs = timed(() => {
    for (const [first, last] of ranges) {
      const fd = openSync(file, 'r');
      readSync(fd, buffer, 0, last - first + 1, first);
      closeSync(fd);
    }
  });
  const wholeReadMs = timed(() => { for (let i = 0; i < 20; i++) readFileSync(file); }) / 20;

  await Promise.all([0, 1, 2, 3].map(async () => {
    const own = getter(port, new http.Agent({ keepAlive: true, maxSockets: 1 }));
    for (let i = 0; i < 200; i++) {
      const first = Math.floor(Math.random() * (SIZE - PIECE));
      const res = await own(path, `bytes=${first}-${first + PIECE - 1}`);
      if (res.status !== 206 || res.length !== PIECE) throw new Error(`random range: ${res.status}`);
    }
  }));
  const afterConcurrent = peakMemory(pid);

  for (let i = 0; i < 5; i++) {
    const res = await get(path);
    if (res.status !== 200 || res.length !== SIZE) throw new Error(`whole file: ${res.status}, ${res.length} bytes`);
  }
  const afterWhole = peakMemory(pid);
  agent.destroy();

  const growth = afterWhole - start;
  console.log(`document route, ${mib(SIZE)} PDF`);
  console.log(`  ${ranges.length} ranges of 64 KiB: host ${hostMs.toFixed(0)} ms (${(hostMs / ranges.length).toFixed(2)} ms each), ` +
    `positioned reads here ${plainMs.toFixed(0)} ms (ratio ${(hostMs / plainMs).toFixed(1)}, the difference is the HTTP ` +
    `exchange); a whole-file read per range would add ${wholeReadMs.toFixed(1)} ms to each`);
  console.log(`  host VmHWM: start ${mib(start)}, after the ranges ${mib(afterRanges)}, after 4×200 random ranges at once ` +
    `${mib(afterConcurrent)}, after 5 whole reads ${mib(afterWhole)}`);
  console.log(`  growth ${mib(growth)} (target under ${mib(SIZE / 4)}): ${growth < SIZE / 4 ? 'target met' : 'TARGET MISSED'}`);
} finally {
  await host.stop();
  host.cleanup();
  tree.cleanup();
}
