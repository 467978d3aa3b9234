// How the host treats request heads at the edges, measured over raw sockets: the size of the
// whole header block, the number of header lines, the time a head may take to arrive, and
// whether the request guard answers before the HTTP library does. Each line prints what the
// host did beside what it should do (a block of at most 1 MiB, a capped number of lines, the
// whole head within 10 s, the guard's 403 before any answer of the library's own).
//
// Prints every figure and whether it holds; a miss does not fail the run. Takes about 40 s.
//
//   node bench/headers.mjs
import net from 'node:net';
import { startHost } from '../tests/support/host.mjs';
import { makeWebTree } from '../tests/host/fixture.mjs';
import { peakMemory } from './measure.mjs';

const MiB = 1024 * 1024;
const mib = (x) => `${(x / MiB).toFixed(1)} MiB`;
const verdict = (ok) => (ok ? 'holds' : 'DOES NOT HOLD');
// A head over the bounds is refused by the reading itself: the guard never answers it, nor a route.
const refusedUnread = (what) => !/^HTTP\/1\.1 (200|403) /.test(what);

// Sends the head in `parts` (strings or Buffers), waiting `gapMs` between them, and answers the
// status line of the reply (or what ended the exchange) and the milliseconds it took.
function exchange(port, parts, { gapMs = 0, timeoutMs = 60000 } = {}) {
  return new Promise((resolve) => {
    const started = Date.now();
    const socket = net.connect(port, '127.0.0.1');
    let reply = '';
    let settled = false;
    const done = (what) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      socket.destroy();
      resolve({ what, ms: Date.now() - started });
    };
    const timer = setTimeout(() => done('no answer'), timeoutMs);
    socket.on('data', (c) => {
      reply += c.toString('latin1');
      const lines = reply.split('\r\n');
      // A "100 Continue" is an answer too; report it with what follows.
      if (lines.length > 1 && !(lines[0].includes(' 100 ') && lines.length < 4)) done(lines.filter((l) => l.startsWith('HTTP/')).join(' + '));
    });
    socket.on('error', (e) => done(`error ${e.code}`));
    socket.on('close', () => done(reply ? reply.split('\r\n')[0] : 'closed without an answer'));
    socket.on('connect', async () => {
      for (const part of parts) {
        if (settled) return;
        if (!socket.write(part)) await new Promise((r) => socket.once('drain', r));
        if (gapMs) await new Promise((r) => setTimeout(r, gapMs));
      }
    });
  });
}

const tree = makeWebTree();
const host = await startHost({ webDir: tree.dir });
try {
  const port = Number(new URL(host.url).port);
  const pid = host.proc.pid;
  const own = `Host: 127.0.0.1:${port}\r\n`;
  const foreign = 'Host: evil.example\r\n';

  console.log('request heads against the host');
  // Under 1 MiB on the wire, but each line becomes a stored header of its own.
  const many = Array(120000).fill('X-A: b\r\n').join('');
  const beforeMany = peakMemory(pid);
  const count = await exchange(port, ['GET / HTTP/1.1\r\n', foreign, many, '\r\n']);
  console.log(`  120,000 header lines of 8 bytes (${mib(many.length)} of head), foreign Host: ${count.what}; peak memory grew ` +
    `${mib(peakMemory(pid) - beforeMany)}. Lines capped: ${verdict(refusedUnread(count.what))}`);

  const before = peakMemory(pid);
  const line = `X-Pad: ${'a'.repeat(MiB - 100)}\r\n`;
  const big = await exchange(port, ['GET / HTTP/1.1\r\n', foreign, ...Array(100).fill(line), '\r\n']);
  const grown = peakMemory(pid) - before;
  console.log(`  100 header lines of 1 MiB each (100 MiB of head), foreign Host: ${big.what} after ${big.ms} ms; ` +
    `peak memory grew ${mib(grown)}. Head of at most 1 MiB: ${verdict(refusedUnread(big.what))}`);

  const slow = await exchange(port, ['GET / HTTP/1.1\r\n', own, ...Array(8).fill('X-Slow: 1\r\n'), '\r\n'], { gapMs: 2000 });
  console.log(`  a head sent over ${((slow.ms) / 1000).toFixed(0)} s, one line every 2 s: ${slow.what}. ` +
    `Head read within 10 s: ${verdict(refusedUnread(slow.what))}`);

  const guardFirst = [
    ['malformed Range, foreign Host', `GET / HTTP/1.1\r\n${foreign}Range: bytes=x\r\n\r\n`],
    ['malformed Range on /api/ping, no key', `GET /api/ping HTTP/1.1\r\n${own}Range: bytes=x\r\n\r\n`],
    ['Expect: 100-continue, foreign Host', `PUT /api/state HTTP/1.1\r\n${foreign}Expect: 100-continue\r\nContent-Length: 2\r\n\r\n`],
    ['request target over 8 KiB, foreign Host', `GET /${'a'.repeat(9000)} HTTP/1.1\r\n${foreign}\r\n`],
  ];
  for (const [label, head] of guardFirst) {
    const res = await exchange(port, [head], { timeoutMs: 5000 });
    console.log(`  ${label}: ${res.what}. Guard answers first (403): ${verdict(/^HTTP\/1\.1 403/.test(res.what))}`);
  }
} finally {
  await host.stop();
  host.cleanup();
  tree.cleanup();
}
