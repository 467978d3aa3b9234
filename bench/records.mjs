// The data the campus benchmarks measure against: the shipped catalog (or, until it exists, a
// generated package of 48 topics) and a record of 1,000 finished tests of 50 questions each,
// built by the campus's own builders from a fixed seed, so that every run and every benchmark
// measures the same record.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { normalize, buildSession, buildAttempt } from '../web/records.js';

export const ATTEMPTS = 1000;
export const PER_TEST = 50;

// mulberry32: small, seeded, and the same sequence on every machine.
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
  + 'deuda garantía representante importación exportación control levante admisión plazo recurso '
  + 'liquidación sanción infracción operador autorizado territorio franquicia exención documento').split(' ');

function sentence(random, length) {
  const words = [];
  let size = 0;
  while (size < length) {
    const w = WORDS[random() % WORDS.length];
    words.push(w);
    size += w.length + 1;
  }
  return words.join(' ');
}

// Sizes of the texts follow the shipped material: a prompt of a line or two, four short
// alternatives and an explanation that cites its article. The package is whole enough for the
// host to serve it.
function generatedContent(random) {
  const topics = [];
  const questions = [];
  for (let t = 1; t <= 48; t++) {
    topics.push({ id: t, title: `Tema ${t}`, block: t <= 24 ? 'Primer bloque' : 'Segundo bloque' });
    for (let n = 1; n <= 25; n++) {
      questions.push({
        id: `q-${t.toString(16).padStart(4, '0')}${n.toString(16).padStart(12, '0')}`,
        topic: t,
        number: n,
        prompt: sentence(random, 140),
        options: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: sentence(random, 70) })),
        correct: 'ABCD'[random() % 4],
        explanation: sentence(random, 280),
        docId: 'a'.repeat(24),
        page: 1 + (n >> 2),
        solutionPage: 8 + (n >> 2),
        version: 'a'.repeat(24),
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

// Tests taken through the same builders as the campus: about 70 % right, 20 % wrong and 10 %
// blank, a few flags, a third of them timed, and the time each took.
function buildRecord(C, random) {
  const S = normalize({});
  let now = Date.parse('2026-01-01T09:00:00.000Z');
  for (let i = 0; i < ATTEMPTS; i++) {
    const session = buildSession({
      available: C.questions, count: Math.min(PER_TEST, C.questions.length), minutes: i % 3 ? 0 : 60,
      penalty: i % 2 ? 0.3333333333 : 0, title: 'Simulacro combinado', edition: C.edition, now, random,
      id: `00000000-0000-4000-8000-${i.toString(16).padStart(12, '0')}`,
    });
    for (const q of session.questions) {
      const r = random() % 10;
      if (r < 7) session.answers[q.id] = q.correct;
      else if (r < 9) session.answers[q.id] = q.correct === 'A' ? 'B' : 'A';
      if (random() % 20 === 0) session.flags.push(q.id);
    }
    now += 1800000 + (random() % 1800) * 1000;
    S.attempts.push(buildAttempt(session, now, false));
    now += 3600000;
  }
  return S;
}

// C: the content; source: where it came from, for the benchmark's report; S: the record.
export function benchData() {
  const random = seeded(20261015);
  const shipped = join(dirname(fileURLToPath(import.meta.url)), '..', 'web', 'catalog.json');
  const built = existsSync(shipped);
  const C = built ? JSON.parse(readFileSync(shipped, 'utf8')) : generatedContent(random);
  const source = built ? 'web/catalog.json' : 'generated, web/catalog.json not built yet';
  return { C, source, S: buildRecord(C, random) };
}

// The real host serving content C and the record text on a temporary data directory, with
// Chromium beside it: fn({ host, browser }) runs, and everything is removed afterwards.
export async function withCampus(C, recordText, fn) {
  const { startHost, api } = await import('../tests/support/host.mjs');
  const { makeWebDir } = await import('../tests/e2e/fixture.mjs');
  const { launch } = await import('../tests/e2e/browser.mjs');
  const web = makeWebDir(C);
  const host = await startHost({ webDir: web.dir });
  const browser = await launch();
  try {
    const put = await api(host, '/api/state', { method: 'PUT', body: recordText, headers: { 'Content-Type': 'application/json' } });
    if (!put.ok) throw new Error(`the host refused the record: ${put.status} ${await put.text()}`);
    return await fn({ host, browser });
  } finally {
    await browser.close();
    await host.stop();
    host.cleanup();
    web.cleanup();
  }
}
