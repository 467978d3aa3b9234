// What the progress page and the settings page show, worked out without the DOM: the finished
// tests newest first, the case drafts by their last change, the coverage of each topic, the
// marks over time, the licence texts shipped beside the browser libraries, and the checks a
// progress copy passes before it may replace the record.
import { date } from './markup.js';
import { score, formatScore } from './scoring.js';
import { progress, topicStats, percent } from './stats.js';
import { normalize, isProgressExport } from './records.js';

// One row per finished test, newest first (attempts are stored oldest first).
export function historyRows(attempts) {
  return (attempts || []).slice().reverse().map((a) => {
    const minutes = Math.floor((Math.max(0, Number(a.elapsed) || 0)) / 60);
    return {
      id: a.id,
      title: a.title,
      mark: formatScore(score(a).value),
      line: `${date(a.finishedAt)} · ${(a.questions || []).length} preguntas · ${minutes} min`,
    };
  });
}

// One row per case draft, the latest change first. The times are ISO texts in UTC, so comparing
// them as text orders them in time; a draft without one goes last, and ties keep stored order.
export function draftRows(caseDrafts) {
  const rows = Object.entries(caseDrafts || {}).map(([id, draft]) => ({
    id,
    topic: draft?.case?.topic ?? '',
    title: draft?.case?.title ?? '',
    status: draft?.revealed ? 'Solución consultada' : 'En desarrollo',
    updatedAt: typeof draft?.updatedAt === 'string' ? draft.updatedAt : '',
  }));
  rows.sort((a, b) => {
    if (!a.updatedAt || !b.updatedAt) return (a.updatedAt ? 0 : 1) - (b.updatedAt ? 0 : 1);
    return a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0;
  });
  return rows.map((r) => ({ ...r, line: `${r.status} · ${r.updatedAt ? date(r.updatedAt) : ''}` }));
}

// The four figures at the top of the progress page.
export function historyFigures(S, C) {
  const P = progress(S, C);
  const topics = (C && C.topics) || [];
  const practised = topics.filter((t) => topicStats(S, C, t.id, P).seen > 0).length;
  return {
    tests: ((S && S.attempts) || []).length,
    practised,
    topics: topics.length,
    accuracy: P.total ? `${P.accuracy}%` : '—',
    drafts: Object.keys((S && S.caseDrafts) || {}).length,
  };
}

// One row per topic of the package, in package order.
export function coverageRows(S, C) {
  const P = progress(S, C);
  return ((C && C.topics) || []).map((t) => {
    const s = topicStats(S, C, t.id, P);
    return {
      id: t.id,
      title: t.title,
      seen: s.seen,
      total: s.total,
      right: s.seen ? `${percent(s.correct, s.seen)}%` : '—',
      pct: s.pct,
    };
  });
}

// The marks of the finished tests in the order they were taken, for the chart.
export function markSeries(attempts) {
  return (attempts || []).map((a) => ({ value: score(a).value, mark: formatScore(score(a).value), when: a.finishedAt }));
}

// The licence texts that scripts/vendor.mjs copies into web/vendor. The page may not list the
// folder, so the names are kept here; a test holds this list to the script's.
export const LICENCES = [
  { file: 'PDFJS-LICENSE.txt', label: 'PDF.js (Apache 2.0)' },
  { file: 'JSZIP-LICENSE.txt', label: 'JSZip (MIT)' },
];

export const MAX_RESTORE_BYTES = 60 * 1024 * 1024;
export const NOT_A_COPY = 'No es una copia de progreso válida.';

// The name as stored: no blanks around it, at most 90 characters.
export function profileName(text) {
  return [...String(text ?? '').trim()].slice(0, 90).join('').trimEnd();
}

// Refuses a file too large to be a copy before any of it is read.
export function checkRestoreSize(bytes) {
  if (bytes > MAX_RESTORE_BYTES) throw new Error('La copia supera 60 MB.');
}

// The record a progress copy restores, normalised; throws with the learner's message otherwise
// (the JSON reader's own message when the text is not JSON).
export function restoreCandidate(text) {
  const file = JSON.parse(text);
  if (!isProgressExport(file)) throw new Error(NOT_A_COPY);
  return normalize(file.state);
}
