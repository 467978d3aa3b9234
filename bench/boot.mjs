// Boot of the campus against the bare cost of its data.
//
// With the shipped catalog (or, until it exists, a generated package of 48 topics) and a record
// of 1,000 finished tests of 50 questions each, served by the real host on a temporary data
// directory, measures in headless Chromium:
//   boot  — from the start of the navigation to the home page drawn (the campus marks that moment);
//   data  — on the same page, fetching the content and the record at once and JSON.parse of both.
// Prints the medians side by side and their ratio. Target: the ratio is at most 2.
//
//   node bench/boot.mjs
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, api, root } from '../tests/support/host.mjs';
import { makeWebDir } from '../tests/e2e/fixture.mjs';
import { launch } from '../tests/e2e/browser.mjs';
import { normalize, buildSession, buildAttempt } from '../web/records.js';

const ATTEMPTS = 1000;
const PER_TEST = 50;
const ROUNDS = 7;

// mulberry32: the same record on every run.
function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (t ^ (t >>> 14)) >>> 0;
  };
}

const WORDS = ('aduana mercancía declaración despacho régimen tránsito depósito origen valor arancel '
  + 'deuda garantía representante importación exportación control levante admisión plazo recurso').split(' ');
const words = (random, n) => Array.from({ length: n }, () => WORDS[random() % WORDS.length]).join(' ');

function generatedContent(random) {
  const topics = [];
  const questions = [];
  for (let t = 1; t <= 48; t++) {
    topics.push({ id: t, title: `Tema ${t}`, block: t <= 24 ? 'Primer bloque' : 'Segundo bloque' });
    for (let n = 1; n <= 25; n++) {
      questions.push({
        id: `q-${t.toString(16).padStart(4, '0')}${n.toString(16).padStart(12, '0')}`,
        topic: t, number: n, prompt: words(random, 18),
        options: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: words(random, 8) })),
        correct: 'ABCD'[random() % 4], explanation: words(random, 36),
        docId: 'a'.repeat(24), page: 1, solutionPage: 2, version: 'a'.repeat(24),
      });
    }
  }
  return {
    schema: 1, appVersion: '1.1.1', channel: 'estable', contentDate: '2026-10-15', materialFamily: 'bench',
    edition: 'Contenido 15/10/2026', createdAt: '2026-10-15T00:00:00.000Z',
    topics, documents: [{ id: 'a'.repeat(24), name: 'test.pdf', kind: 'test', topic: 1, pageCount: 1, pages: [''], creationDate: null }],
    questions, cases: [],
  };
}

function buildRecord(C, random) {
  const S = normalize({});
  let now = Date.parse('2026-01-01T09:00:00.000Z');
  for (let i = 0; i < ATTEMPTS; i++) {
    const session = buildSession({
      available: C.questions, count: Math.min(PER_TEST, C.questions.length), minutes: 0,
      penalty: i % 2 ? 0.3333333333 : 0, title: 'Simulacro combinado', edition: C.edition, now, random,
      id: `00000000-0000-4000-8000-${i.toString(16).padStart(12, '0')}`,
    });
    for (const q of session.questions) {
      const r = random() % 10;
      if (r < 7) session.answers[q.id] = q.correct;
      else if (r < 9) session.answers[q.id] = q.correct === 'A' ? 'B' : 'A';
    }
    now += 1800000;
    S.attempts.push(buildAttempt(session, now, false));
    now += 3600000;
  }
  return S;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

const random = seeded(20261015);
const shipped = join(root, 'web', 'catalog.json');
const C = existsSync(shipped) ? JSON.parse(readFileSync(shipped, 'utf8')) : generatedContent(random);
const source = existsSync(shipped) ? 'web/catalog.json' : 'generated (web/catalog.json not built yet)';
const S = buildRecord(C, random);
const recordText = JSON.stringify(S);

const web = makeWebDir(C);
const host = await startHost({ webDir: web.dir });
const browser = await launch();
try {
  const put = await api(host, '/api/state', { method: 'PUT', body: recordText, headers: { 'Content-Type': 'application/json' } });
  if (!put.ok) throw new Error(`the host refused the record: ${put.status} ${await put.text()}`);
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const boots = [];
  const datas = [];
  for (let r = 0; r < ROUNDS + 1; r++) {
    await page.goto(host.studyUrl);
    await page.waitForSelector('.hero');
    const boot = await page.evaluate(() => performance.getEntriesByName('campus-drawn')[0].startTime);
    const data = await page.evaluate(async (key) => {
      const headers = { 'X-App-Key': key, 'Content-Type': 'application/json' };
      const t0 = performance.now();
      const [c, s] = await Promise.all(['/api/content', '/api/state'].map(async (path) => {
        const res = await fetch(path, { headers });
        return JSON.parse(await res.text());
      }));
      return { ms: performance.now() - t0, items: c.questions.length + s.attempts.length };
    }, host.key);
    // The first round warms the disk cache and the browser; it is not counted.
    if (r > 0) { boots.push(boot); datas.push(data.ms); }
  }
  const b = median(boots);
  const d = median(datas);
  console.log(`content: ${source}, ${C.topics.length} topics, ${C.questions.length} questions`);
  console.log(`record: ${ATTEMPTS} finished tests of ${PER_TEST} questions, ${(recordText.length / 1048576).toFixed(1)} MiB`);
  console.log(`boot to home drawn (median of ${ROUNDS}): ${b.toFixed(1)} ms`);
  console.log(`fetch + JSON.parse of content and record (median of ${ROUNDS}): ${d.toFixed(1)} ms`);
  console.log(`ratio boot / data: ${(b / d).toFixed(2)} (target at most 2)`);
} finally {
  await browser.close();
  await host.stop();
  host.cleanup();
  web.cleanup();
}
