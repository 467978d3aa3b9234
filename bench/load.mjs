// The host under load: four clients each store 1,000 progress records the way the campus does
// (one request at a time on a kept-alive connection, If-Match naming the revision of the last
// reply, and on a 409 a fresh read for the current revision before the same record goes again),
// while a fifth client reads 64 KiB ranges of a 20 MiB PDF and material updates run one after
// another (two seconds apart), each uploading that PDF again.
//
// Prints and checks:
//   lost         every save answered 200 got a revision of its own, and together they are every
//                revision from the first to the last, with no gap and no repeat;
//   order        the revisions of each client's replies rise in the order the client sent;
//   stored       the record stored at the end is the one of the highest revision;
//   ranges       every range read answered 206 with exactly the bytes of the file;
//   memory       resident memory of the host sampled through the run: the peak of the first
//                quarter beside the peak of the last (flat when the ratio stays near 1).
// Exits with status 1 when a check fails. About two minutes.
//
//   node bench/load.mjs [saves per client]
import http from 'node:http';
import { readFileSync } from 'node:fs';
import { startHost } from '../tests/support/host.mjs';
import {
  SHIPPED_IDS, makeWebTree, contentPackage, pdf, docIdOf, fileEntry, updateBody, apiJson, request,
} from '../tests/host/fixture.mjs';
import { median } from './measure.mjs';

const SAVES = Number(process.argv[2] || 1000);
const CLIENTS = 4;
const MiB = 1024 * 1024;
const RECORD_PAD = 64 * 1024;
const RANGE = 64 * 1024;
const ms = (x) => `${x.toFixed(1)} ms`;
const mib = (x) => `${(x / MiB).toFixed(1)} MiB`;

const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); return ok; };

function rss(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.match(/(\d+)/)[1]) * 1024;
}
const revisionOf = (etag) => Number(/-(\d+)"$/.exec(etag || '')?.[1]);

const tree = makeWebTree();
const host = await startHost({ webDir: tree.dir });
host.port = Number(new URL(host.url).port);
const document = pdf('load', 20 * MiB);
const documentId = docIdOf(document);
let edition = 0;
const update = () => {
  edition += 1;
  const text = JSON.stringify(contentPackage([SHIPPED_IDS[0], documentId], { edition: `Edición de carga ${edition}` }));
  return apiJson(host, 'POST', '/api/content', updateBody(text, [fileEntry(document)]));
};

const samples = [];
let sampling = true;
const sampler = (async () => {
  while (sampling) {
    samples.push({ at: Date.now(), rss: rss(host.proc.pid) });
    await new Promise((r) => setTimeout(r, 200));
  }
})();

let finished = false;
const started = Date.now();
try {
  check((await update()).status === 200, 'the first material update failed');
  const idle = rss(host.proc.pid);

  const saver = async (client) => {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const out = { revisions: [], conflicts: 0, times: [], last: null };
    const get = await apiJson(host, 'GET', '/api/state', undefined, { agent });
    let revision = get.headers.etag;
    for (let seq = 1; seq <= SAVES; seq++) {
      const text = JSON.stringify({ schema: 1, attempts: [], profile: { client, seq }, pad: 'x'.repeat(RECORD_PAD) });
      for (;;) {
        const t0 = performance.now();
        const res = await apiJson(host, 'PUT', '/api/state', text, { agent, headers: { 'If-Match': revision } });
        out.times.push(performance.now() - t0);
        if (res.status === 409) {
          out.conflicts += 1;
          revision = (await apiJson(host, 'GET', '/api/state', undefined, { agent })).headers.etag;
          continue;
        }
        if (!check(res.status === 200, `client ${client} save ${seq}: ${res.status} ${res.text}`)) break;
        revision = res.headers.etag;
        out.revisions.push(revisionOf(revision));
        out.last = { revision: revisionOf(revision), text };
        break;
      }
    }
    agent.destroy();
    return out;
  };

  const reader = async () => {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const out = { reads: 0, bad: 0, times: [] };
    while (!finished) {
      const first = Math.floor(Math.random() * (document.length - RANGE));
      const t0 = performance.now();
      const res = await request(host, { path: `/docs/${documentId}.pdf`, agent, headers: { Range: `bytes=${first}-${first + RANGE - 1}` } });
      out.times.push(performance.now() - t0);
      out.reads += 1;
      if (res.status !== 206 || !res.body.equals(document.subarray(first, first + RANGE))) out.bad += 1;
    }
    agent.destroy();
    return out;
  };

  const updater = async () => {
    const out = { done: 0, times: [] };
    while (!finished) {
      const t0 = performance.now();
      const res = await update();
      out.times.push(performance.now() - t0);
      if (!check(res.status === 200, `material update: ${res.status} ${res.text}`)) break;
      out.done += 1;
      // One update at a time with pauses between, as a learner would install editions.
      for (let i = 0; i < 10 && !finished; i++) await new Promise((r) => setTimeout(r, 200));
    }
    return out;
  };

  const readerRun = reader();
  const updaterRun = updater();
  const savers = await Promise.all(Array.from({ length: CLIENTS }, (_, c) => saver(c)));
  finished = true;
  const reads = await readerRun;
  const updates = await updaterRun;
  const seconds = (Date.now() - started) / 1000;

  // Nothing lost and every reply in order.
  const all = savers.flatMap((s) => s.revisions).sort((a, b) => a - b);
  const distinct = new Set(all).size === all.length;
  const gapless = all.every((r, i) => i === 0 || r === all[i - 1] + 1);
  check(all.length === CLIENTS * SAVES, `${all.length} saves answered 200 of ${CLIENTS * SAVES}`);
  check(distinct && gapless, 'the revisions of the answered saves repeat or leave gaps');
  const inOrder = savers.every((s) => s.revisions.every((r, i) => i === 0 || r > s.revisions[i - 1]));
  check(inOrder, 'a client got its replies out of order');
  const newest = savers.map((s) => s.last).filter(Boolean).sort((a, b) => b.revision - a.revision)[0];
  const stored = await apiJson(host, 'GET', '/api/state');
  check(stored.text === newest?.text && revisionOf(stored.headers.etag) === newest.revision, 'the stored record is not the newest save');
  check(reads.bad === 0, `${reads.bad} range reads answered wrong bytes`);

  const quarter = Math.ceil(samples.length / 4);
  const quarters = [0, 1, 2, 3].map((q) => samples.slice(q * quarter, (q + 1) * quarter).map((s) => s.rss));
  const peaks = quarters.map((xs) => Math.max(...xs));
  const lows = quarters.map((xs) => Math.min(...xs));
  const [early, , , late] = peaks;
  const times = savers.flatMap((s) => s.times);
  const sorted = [...times].sort((a, b) => a - b);

  console.log(`load on the host: ${CLIENTS} clients × ${SAVES} saves of ${(RECORD_PAD / 1024).toFixed(0)} KiB, range reads and material updates, ${seconds.toFixed(0)} s`);
  console.log(`  saves answered 200: ${all.length}, revisions ${all[0]}…${all.at(-1)}, ${distinct && gapless ? 'no gap, no repeat' : 'GAPS OR REPEATS'}; ` +
    `409 conflicts answered by a fresh read: ${savers.reduce((n, s) => n + s.conflicts, 0)}`);
  console.log(`  replies in order per client: ${inOrder ? 'yes' : 'NO'}; stored record is the newest save: ${stored.text === newest?.text ? 'yes' : 'NO'}`);
  console.log(`  save requests: median ${ms(median(times))}, 95th percentile ${ms(sorted[Math.floor(sorted.length * 0.95)])}, slowest ${ms(sorted.at(-1))}`);
  console.log(`  range reads of 64 KiB: ${reads.reads}, wrong ${reads.bad}, median ${ms(median(reads.times))}`);
  console.log(`  material updates of a 20 MiB PDF: ${updates.done + 1}, median ${ms(median(updates.times))}`);
  console.log(`  resident memory: ${mib(idle)} after the first update; peak of the first quarter ${mib(early)}, ` +
    `of the last ${mib(late)} (ratio ${(late / early).toFixed(2)}); by quarter, peaks ${peaks.map(mib).join(', ')}, ` +
    `lows ${lows.map(mib).join(', ')}; ${samples.length} samples`);
} finally {
  finished = true;
  sampling = false;
  await sampler;
  await host.stop();
  host.cleanup();
  tree.cleanup();
}
for (const f of failures.slice(0, 20)) console.log(`  FAILED: ${f}`);
console.log(failures.length ? `FAILED: ${failures.length} checks` : 'nothing lost, every reply in order');
process.exitCode = failures.length ? 1 : 0;
