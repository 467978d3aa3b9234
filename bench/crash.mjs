// The host killed outright (SIGKILL) at random moments of progress saves, material updates and
// rollbacks, a thousand times over. After every kill, before the next start:
//   progress.json          the record on disk before the request in flight, or the one it sent;
//   content/current.json   likewise the package active before the update or rollback in flight,
//                          or the one it installs (absent only while the shipped one is active);
//   edition-*.json         every snapshot whole: byte for byte a package that was once active;
//   content/docs/*.pdf     every PDF whole: its bytes hash to its name;
//   *.bak                  whole JSON when present.
// Then the next start must serve: GET /api/state and GET /api/content answer what is on disk, and
// no temporary file of a cut write is left. Prints the kills by phase and the outcomes; exits
// with status 1 when any check failed. About 10 minutes for 1,000 kills.
//
//   node bench/crash.mjs [kills]
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, tempDir } from '../tests/support/host.mjs';
import {
  SHIPPED_IDS, makeWebTree, contentPackage, pdf, docIdOf, fileEntry, updateBody, apiJson,
} from '../tests/host/fixture.mjs';

const KILLS = Number(process.argv[2] || 1000);
const ROUNDS_PER_DIR = 40; // a fresh data directory now and then keeps the edition count bounded
const MiB = 1024 * 1024;
// Large enough that a kill often lands inside a write rather than between two.
const RECORD_PAD = 3 * MiB;
const PACKAGE_PAD = MiB / 2;
const PDFS = ['crash a', 'crash b', 'crash c'].map((label) => pdf(label, 2 * MiB));
const KILL_WINDOW = { save: 300, update: 900, rollback: 500 }; // ms after the start of the work

const tree = makeWebTree();
const shipped = tree.catalogText;

// The digest of every package text made since the data directory was fresh, so a snapshot can be
// matched byte for byte without keeping hundreds of megabytes of texts.
const digest = (text) => createHash('sha256').update(text).digest('hex');
const packages = new Set();
let made = 0;
function newPackage() {
  made += 1;
  const doc = PDFS[made % PDFS.length];
  const text = JSON.stringify(contentPackage([SHIPPED_IDS[0], docIdOf(doc)], {
    edition: `Edición de prueba ${made}`, extra: { pad: String(made % 10).repeat(PACKAGE_PAD + made) },
  }));
  packages.add(digest(text));
  return { text, body: updateBody(text, [fileEntry(doc)]) };
}

let recordSeq = 0;
function newRecord() {
  recordSeq += 1;
  const fill = recordSeq % 2 ? 'a' : 'b';
  const text = JSON.stringify({ schema: 1, attempts: [{ id: `r${recordSeq}`, questions: [recordSeq] }], profile: { seq: recordSeq }, pad: fill.repeat(RECORD_PAD + recordSeq) });
  return { seq: recordSeq, text };
}

const counts = new Map();
const count = (label) => counts.set(label, (counts.get(label) || 0) + 1);
const failures = [];
const fail = (round, what) => { failures.push(`kill ${round}: ${what}`); count('FAILED check'); };

const read = (path) => (existsSync(path) ? readFileSync(path) : null);
const isJson = (buf) => { try { JSON.parse(buf.toString('utf8')); return true; } catch { return false; } };
const temporaries = (dir) => [dir, join(dir, 'content'), join(dir, 'content', 'docs')]
  .filter(existsSync).flatMap((d) => readdirSync(d).filter((n) => n.startsWith('.write-')));

// What the disk must hold; `expected` is what was confirmed (or known) before the request in
// flight, `flight` what that request would put there.
let dataDir = null;
let expectedRecord = null; // text, or null when no progress.json yet
let expectedContent = null; // text of current.json, or null when absent
let revision = null;

function checkDisk(round, flight) {
  const progress = read(join(dataDir, 'progress.json'));
  const progressText = progress && progress.toString('utf8');
  const savingNow = flight?.kind === 'save';
  if (progressText === expectedRecord) {
    if (savingNow) count('save in flight: progress.json old');
  } else if (savingNow && progressText === flight.text) {
    count('save in flight: progress.json new');
    expectedRecord = flight.text;
  } else {
    fail(round, `progress.json is neither the old nor the new record (${progress ? `${progress.length} bytes` : 'absent'})`);
    expectedRecord = progressText;
  }

  const current = read(join(dataDir, 'content', 'current.json'));
  const currentText = current && current.toString('utf8');
  const changingNow = flight?.kind === 'update' || flight?.kind === 'rollback';
  if (currentText === expectedContent) {
    if (changingNow) count(`${flight.kind} in flight: current.json old`);
  } else if (changingNow && currentText === flight.text) {
    count(`${flight.kind} in flight: current.json new`);
    expectedContent = flight.text;
  } else {
    fail(round, `content/current.json is neither the old nor the new package (${current ? `${current.length} bytes` : 'absent'})`);
    expectedContent = currentText;
  }

  const contentDir = join(dataDir, 'content');
  for (const name of existsSync(contentDir) ? readdirSync(contentDir) : []) {
    if (/^edition-.*\.json$/.test(name)) {
      count('edition snapshots checked');
      if (!packages.has(digest(readFileSync(join(contentDir, name))))) fail(round, `${name} is not a whole package`);
    }
  }
  const docsDir = join(contentDir, 'docs');
  for (const name of existsSync(docsDir) ? readdirSync(docsDir) : []) {
    if (!name.endsWith('.pdf')) continue;
    count('PDFs checked');
    const hash = createHash('sha256').update(readFileSync(join(docsDir, name))).digest('hex').slice(0, 24);
    if (`${hash}.pdf` !== name) fail(round, `${name} is not whole`);
  }
  for (const bak of [join(dataDir, 'progress.json.bak'), join(contentDir, 'current.json.bak')]) {
    const bytes = read(bak);
    if (bytes && !isJson(bytes)) fail(round, `${bak} is not whole JSON`);
  }
  if (temporaries(dataDir).length) count('kills that left a temporary file');
}

// A start must serve what the disk holds, with no temporary file of the last cut write left.
async function startAndCheck(round) {
  const host = await startHost({ dataDir, webDir: tree.dir });
  host.port = Number(new URL(host.url).port);
  const state = await apiJson(host, 'GET', '/api/state');
  if (state.status !== 200) fail(round, `next start: GET /api/state answered ${state.status}`);
  else if (expectedRecord !== null && state.text !== expectedRecord) fail(round, 'next start serves another record');
  revision = state.headers.etag;
  const content = await apiJson(host, 'GET', '/api/content');
  if (content.status !== 200 || content.text !== (expectedContent ?? shipped)) fail(round, 'next start serves another package');
  if (temporaries(dataDir).length) fail(round, 'next start left temporary files in place');
  count('starts that served');
  return host;
}

// Runs requests of one kind back to back until the process dies; `flight` names the request
// whose outcome is not known yet.
function work(kind, host, state) {
  const update = async () => {
    const next = newPackage();
    state.flight = { kind: 'update', text: next.text };
    const res = await apiJson(host, 'POST', '/api/content', next.body);
    if (res.status === 200) expectedContent = next.text;
    return res;
  };
  return (async () => {
    for (;;) {
      let res;
      try {
        if (kind === 'save') {
          const record = newRecord();
          state.flight = { kind, text: record.text };
          res = await apiJson(host, 'PUT', '/api/state', record.text, revision ? { headers: { 'If-Match': revision } } : {});
          if (res.status === 200) { expectedRecord = record.text; revision = res.headers.etag; }
        } else if (kind === 'update') {
          res = await update();
        } else {
          state.flight = null;
          const history = await apiJson(host, 'GET', '/api/content/history');
          if (!history.json?.length) {
            // A kill before the first update of a fresh directory left nothing to return to.
            res = await update();
          } else {
            const { id } = history.json[Math.floor(Math.random() * history.json.length)];
            const text = readFileSync(join(dataDir, 'content', id), 'utf8');
            state.flight = { kind, text };
            res = await apiJson(host, 'POST', '/api/content/rollback', { id });
            if (res.status === 200) expectedContent = text;
          }
        }
      } catch {
        return 'connection ended';
      }
      if (res.status !== 200) return `${state.flight?.kind} answered ${res.status}: ${res.text}`;
      state.flight = null;
      state.done += 1;
    }
  })();
}

const started = Date.now();
let host = null;
try {
  for (let round = 1; round <= KILLS; round++) {
    if ((round - 1) % ROUNDS_PER_DIR === 0) {
      if (dataDir) rmSync(dataDir, { recursive: true, force: true });
      dataDir = tempDir('lumetra-crash-bench-');
      expectedRecord = null;
      expectedContent = null;
      packages.clear();
      packages.add(digest(shipped));
    }
    host = await startAndCheck(round);
    // Rollbacks need editions: the first round of a directory always updates.
    const pick = Math.random();
    const kind = (round - 1) % ROUNDS_PER_DIR === 0 || pick < 0.3 ? 'update' : pick < 0.75 ? 'save' : 'rollback';
    const state = { flight: null, done: 0 };
    const running = work(kind, host, state);
    await new Promise((r) => setTimeout(r, Math.random() * KILL_WINDOW[kind]));
    const flight = state.flight;
    host.proc.kill('SIGKILL');
    const end = await host.exited;
    const why = await running;
    if (why !== 'connection ended') fail(round, `the ${kind} loop stopped before the kill: ${why}`);
    if (end.signal !== 'SIGKILL') fail(round, `host ended with ${end.code}/${end.signal}, not by the kill`);
    count(`kills during ${flight ? `a ${flight.kind}` : `the ${kind} loop between requests`}`);
    if (state.done === 0) count('kills before the first request of a start was answered');
    checkDisk(round, flight);
    if (round % 100 === 0) console.log(`  ${round} kills, ${((Date.now() - started) / 1000).toFixed(0)} s, ${failures.length} failed checks`);
  }
  host = await startAndCheck(KILLS + 1);
  await host.stop();
} finally {
  if (host && host.proc.exitCode === null && host.proc.signalCode === null) host.proc.kill('SIGKILL');
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  tree.cleanup();
}

console.log(`\n${KILLS} SIGKILLs in ${((Date.now() - started) / 1000).toFixed(0)} s`);
for (const [label, n] of [...counts].sort()) console.log(`  ${label}: ${n}`);
for (const f of failures.slice(0, 20)) console.log(`  ${f}`);
console.log(failures.length ? `FAILED: ${failures.length} checks` : 'every file old or new and whole; every start served');
process.exitCode = failures.length ? 1 : 0;
