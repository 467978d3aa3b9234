// Progress figures against the cost of serialising the record they are drawn from.
//
// With the shipped catalog (or, until it exists, a generated package of 48 topics) and a record
// of 1,000 finished tests of 50 questions each, times `progress` plus `topicStats` for every
// topic together, side by side with one JSON.stringify of the record, and prints their ratio.
// Target: the figures take less time than the serialisation (ratio below 1).
//
//   node bench/stats.mjs
import { performance } from 'node:perf_hooks';
import { progress, topicStats } from '../web/stats.js';
import { ATTEMPTS, PER_TEST, benchData } from './records.mjs';

const ROUNDS = 9;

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

const { C, source, S } = benchData();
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
