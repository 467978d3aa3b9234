import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  defaults, normalize, sessionTitle, buildSession, buildAttempt, elapsedSeconds,
  isProgressExport, progressExport, progressExportName,
} from '../../web/records.js';

test('normalize completes the host default record', () => {
  const fromHost = { schema: 1, attempts: [], session: null, notes: {}, bookmarks: [], caseDrafts: {}, profile: {} };
  assert.deepEqual(normalize(fromHost), defaults());
  assert.deepEqual(normalize(undefined), defaults());
  assert.deepEqual(normalize(null), defaults());
});

test('normalize keeps what it does not know and overlays the profile member by member', () => {
  const given = {
    schema: 1,
    attempts: [{ id: 'a' }],
    session: { id: 's' },
    extra: { kept: [1, 2] },
    profile: { dark: true, reader: { abc: 4 }, later: 'x' },
    notes: { 'd:1': 'nota' },
  };
  const out = normalize(given);
  assert.deepEqual(out.extra, { kept: [1, 2] });
  assert.deepEqual(out.profile, { name: '', dark: true, reader: { abc: 4 }, later: 'x' });
  assert.deepEqual(out.attempts, [{ id: 'a' }]);
  assert.deepEqual(out.session, { id: 's' });
  assert.deepEqual(out.notes, { 'd:1': 'nota' });
  assert.deepEqual(out.archivedDocs, {});
  assert.notEqual(out, given);
  assert.equal(given.archivedDocs, undefined, 'the given record is left as it was');
  assert.deepEqual(Object.keys(given.profile), ['dark', 'reader', 'later']);
  assert.deepEqual(JSON.parse(JSON.stringify(out)).extra, { kept: [1, 2] }, 'an unknown member reaches the next save');
});

test('normalize: false values of the collections fall back to empty', () => {
  const expected = { notes: {}, bookmarks: [], caseDrafts: {}, archivedDocs: {}, attempts: [] };
  for (const bad of [null, false, 0, '', undefined]) {
    const given = { schema: 1 };
    for (const name of Object.keys(expected)) given[name] = bad;
    const out = normalize(given);
    for (const [name, empty] of Object.entries(expected)) assert.deepEqual(out[name], empty, `${name} = ${bad}`);
  }
  // each call gets collections of its own
  const a = normalize({});
  a.attempts.push(1);
  assert.deepEqual(normalize({}).attempts, []);
});

test('session titles', () => {
  assert.equal(sessionTitle(3, 'Derecho de la Unión Europea'), 'Tema 3 · Derecho de la Unión Europea');
  assert.equal(sessionTitle(0, ''), 'Simulacro combinado');
  assert.equal(sessionTitle(3, 'Derecho de la Unión Europea', ['q-1']), 'Repaso de errores');
});

const bank = () => Array.from({ length: 6 }, (_, i) => ({
  id: `q-${i}`,
  topic: 1,
  prompt: `P${i}`,
  options: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: i === 5 ? `${key}: todas las anteriores` : `T${key}` })),
  correct: 'A',
}));

// A source that always draws 1, which moves items at every step of the shuffle.
const one = () => 1;
const NOW = Date.parse('2026-10-15T10:00:00.000Z');

test('buildSession without shuffling: content order, stored option order, deep copies', () => {
  const available = bank();
  const session = buildSession({
    available, count: 4, minutes: 0, penalty: '0.25', shuffleQuestions: false, shuffleOptions: false,
    title: 'Tema 1 · Constitución Española', edition: 'Contenido 15/10/2026', now: NOW, random: one, id: 'id-1',
  });
  assert.deepEqual(session.questions.map((q) => q.id), ['q-0', 'q-1', 'q-2', 'q-3']);
  for (const q of session.questions) assert.deepEqual(session.orders[q.id], ['A', 'B', 'C', 'D']);
  assert.deepEqual({ ...session, questions: undefined, orders: undefined }, {
    id: 'id-1', title: 'Tema 1 · Constitución Española', startedAt: '2026-10-15T10:00:00.000Z', deadline: null,
    index: 0, questions: undefined, answers: {}, flags: [], orders: undefined, penalty: 0.25, edition: 'Contenido 15/10/2026',
  });
  session.questions[0].prompt = 'cambiado';
  assert.equal(available[0].prompt, 'P0');
  assert.deepEqual(available.map((q) => q.id), bank().map((q) => q.id), 'the offered list is not reordered');
});

test('buildSession with shuffling: drawn questions, dependent options kept, deadline', () => {
  const session = buildSession({ available: bank(), count: 6, minutes: 10, title: 't', now: NOW, random: one, id: 'x' });
  assert.notDeepEqual(session.questions.map((q) => q.id), bank().map((q) => q.id));
  assert.deepEqual(session.questions.map((q) => q.id).sort(), bank().map((q) => q.id));
  assert.deepEqual(session.orders['q-5'], ['A', 'B', 'C', 'D']);
  for (let i = 0; i < 5; i++) assert.notDeepEqual(session.orders[`q-${i}`], ['A', 'B', 'C', 'D']);
  assert.equal(session.deadline, NOW + 600000);
  assert.equal(session.penalty, 0);
  const real = buildSession({ available: bank(), count: 3, title: 't', edition: 'e' });
  assert.match(real.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.equal(real.questions.length, 3);
});

test('buildAttempt: elapsed seconds, capped by the time limit', () => {
  const timed = buildSession({ available: bank(), count: 2, minutes: 10, title: 't', now: NOW, id: 's' });
  const cases = [
    // [session, finished after ms, expected elapsed]
    [timed, 12 * 60000, 600], // window closed past the limit
    [timed, 299400, 299],
    [timed, 299500, 300],
    [{ ...timed, deadline: null }, 12 * 60000, 720],
    [{ ...timed, deadline: null }, -5000, 0],
  ];
  for (const [session, after, expected] of cases) assert.equal(elapsedSeconds(session, NOW + after), expected, String(after));

  timed.answers['q-0'] = 'B';
  const attempt = buildAttempt(timed, NOW + 12 * 60000, true);
  assert.equal(attempt.elapsed, 600);
  assert.equal(attempt.automatic, true);
  assert.equal(attempt.finishedAt, '2026-10-15T10:12:00.000Z');
  assert.equal(attempt.id, 's');
  assert.deepEqual(attempt.answers, { 'q-0': 'B' });
  timed.answers['q-1'] = 'C';
  assert.deepEqual(attempt.answers, { 'q-0': 'B' }, 'the attempt is a copy');
  assert.equal(buildAttempt(timed, NOW + 1000).automatic, false);
});

test('progress export file', () => {
  const S = normalize({});
  const file = progressExport(S, NOW);
  assert.deepEqual(file, { format: 'lumetra-progress', schema: 1, exportedAt: '2026-10-15T10:00:00.000Z', state: S });
  assert.equal(progressExportName(NOW), 'Mi-progreso-aduanas-2026-10-15.json');
  const cases = [
    [file, true],
    [{ ...file, schema: 2 }, false],
    [{ ...file, schema: '1' }, false],
    [{ ...file, format: 'lumetra-content' }, false],
    [{ ...file, state: { attempts: {} } }, false],
    [{ ...file, state: {} }, false],
    [{ ...file, state: null }, false],
    [null, false],
  ];
  for (const [given, expected] of cases) assert.equal(isProgressExport(given), expected, JSON.stringify(given));
});
