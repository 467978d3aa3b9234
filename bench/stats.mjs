// Progress figures against the cost of serialising the record they are drawn from.
//
// With the shipped catalog (or, until it exists, a generated package of 48 topics) and a record
// of 1,000 finished tests of 50 questions each, times `progress` plus `topicStats` for every
// topic together, side by side with one JSON.stringify of the record, and prints their ratio.
// Target: the figures take less time than the serialisation (ratio below 1).
//
//   node bench/stats.mjs
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { progress, topicStats } from '../web/stats.js';
import { normalize, buildSession, buildAttempt } from '../web/records.js';

const ATTEMPTS = 1000;
const PER_TEST = 50;
const ROUNDS = 9;

// A small seeded generator (mulberry32) so that every run measures the same record.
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
// alternatives and an explanation that cites its article.
function generatedContent(random) {
  const topics = [];
  const questions = [];
  for (let t = 1; t <= 48; t++) {
    topics.push({ id: t, title: `Tema ${t}`, block: 'Bloque' });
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
  return { schema: 1, edition: 'Contenido 15/10/2026', topics, documents: [], questions, cases: [] };
}

function loadContent(random) {
  const shipped = join(dirname(fileURLToPath(import.meta.url)), '..', 'web', 'catalog.json');
  if (existsSync(shipped)) return { C: JSON.parse(readFileSync(shipped, 'utf8')), source: 'web/catalog.json' };
  return { C: generatedContent(random), source: 'generated, web/catalog.json not built yet' };
}

// 1,000 tests taken through the same builders as the campus: about 70 % right, 20 % wrong and
// 10 % blank, a few flags, and the time each took.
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

// Each round gets a fresh attempts array, so that no figure is carried over from the round
// before: every round pays for the full pass over the answers.
function figures(S, C) {
  const fresh = { ...S, attempts: S.attempts.slice() };
  const t0 = performance.now();
  const P = progress(fresh, C);
  let sink = P.wrong.length;
  for (const topic of C.topics) sink += topicStats(fresh, C, topic.id).seen;
  return { ms: performance.now() - t0, sink };
}

// The same figures with no pass shared between calls: each topic works out progress again.
function figuresUnshared(S, C) {
  const copies = C.topics.map(() => ({ ...S, attempts: S.attempts.slice() }));
  const t0 = performance.now();
  let sink = progress({ ...S, attempts: S.attempts.slice() }, C).wrong.length;
  C.topics.forEach((topic, i) => { sink += topicStats(copies[i], C, topic.id).seen; });
  return { ms: performance.now() - t0, sink };
}

function serialise(S) {
  const t0 = performance.now();
  const text = JSON.stringify(S);
  return { ms: performance.now() - t0, sink: text.length };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

const random = seeded(20261015);
const { C, source } = loadContent(random);
const S = buildRecord(C, random);
const bytes = Buffer.byteLength(JSON.stringify(S));

const fig = [];
const ser = [];
const unshared = [];
for (let r = 0; r < ROUNDS; r++) {
  fig.push(figures(S, C).ms);
  ser.push(serialise(S).ms);
  unshared.push(figuresUnshared(S, C).ms);
}

const f = median(fig);
const s = median(ser);
const u = median(unshared);
console.log(`content: ${C.topics.length} topics, ${C.questions.length} questions (${source})`);
console.log(`record: ${ATTEMPTS} finished tests of ${PER_TEST} questions, ${(bytes / 1048576).toFixed(1)} MiB of JSON`);
console.log(`median of ${ROUNDS} rounds, measured side by side:`);
console.log(`  progress + topicStats for every topic  ${f.toFixed(2)} ms`);
console.log(`  JSON.stringify of the record           ${s.toFixed(2)} ms`);
console.log(`  ratio                                  ${(f / s).toFixed(3)} (target below 1: ${f < s ? 'met' : 'NOT met'})`);
console.log(`  for comparison, without a shared pass  ${u.toFixed(2)} ms (ratio ${(u / s).toFixed(3)})`);
