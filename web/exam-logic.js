// The pure side of test setup and the exam session: which questions a setup offers, shuffling,
// the option order of each question and the clock. Nothing here touches the page or the clock
// of the machine unless a caller leaves the time or the random source to their defaults.

// One unsigned 32-bit number from the platform's cryptographic source.
export function randomUint32() {
  return globalThis.crypto.getRandomValues(new Uint32Array(1))[0];
}

// Fisher–Yates in place; returns the list. `random` gives an unsigned 32-bit integer per call
// (the cryptographic source by default). A source of fractions in [0, 1), such as Math.random,
// is scaled to 32 bits so that tests and callers may use either kind.
export function shuffle(list, random = randomUint32) {
  for (let i = list.length - 1; i > 0; i--) {
    const r = random();
    const u = r < 1 ? Math.floor(r * 4294967296) : r >>> 0;
    const j = u % (i + 1);
    const t = list[i];
    list[i] = list[j];
    list[j] = t;
  }
  return list;
}

// Alternatives that point at other alternatives by letter or position ("A y B", "todas las
// anteriores", "opción C") only make sense in their printed order.
export const DEPENDENT_OPTIONS =
  /\b(?:A\s+y\s+B|B\s+y\s+C|A\s+y\s+C|todas las anteriores|ninguna de las anteriores|ambas anteriores|opciones?\s+[A-D])\b/i;

export function hasDependentOptions(question) {
  const texts = (question.options || []).map((o) => o.text);
  return DEPENDENT_OPTIONS.test(texts.join(' '));
}

// The display order of a question's option keys: stored order, shuffled only when asked and
// when no alternative refers to another.
export function optionOrder(question, shuffleOptions, random = randomUint32) {
  const keys = (question.options || []).map((o) => o.key);
  if (shuffleOptions && !hasDependentOptions(question)) shuffle(keys, random);
  return keys;
}

// The questions a setup may draw from, in package order: the listed ids when a list is given
// (an error review, even with a topic; an empty list offers nothing), else the topic's
// questions, else the whole bank.
export function availableQuestions(C, topic = 0, ids = null) {
  const questions = (C && C.questions) || [];
  if (Array.isArray(ids)) {
    const wanted = new Set(ids);
    return questions.filter((q) => wanted.has(q.id));
  }
  if (topic) return questions.filter((q) => q.topic === Number(topic));
  return questions;
}

// What kind of test a setup is, with the dialog's heading and the defaults of its fields.
export function setupDefaults(topic, ids, available) {
  const n = Number(topic) || 0;
  const kind = Array.isArray(ids) ? 'errors' : n ? 'topic' : 'mixed';
  const heading = kind === 'errors' ? 'Repasar mis errores'
    : kind === 'topic' ? `Test · Tema ${n}` : 'Simulacro combinado';
  const wanted = kind === 'errors' ? 20 : kind === 'topic' ? 50 : 100;
  return {
    kind,
    heading,
    count: Math.min(wanted, available),
    minutes: kind === 'mixed' ? 180 : 0,
  };
}

// The submitted fields are usable: a whole count from 1 to what is available and a finite
// number of minutes from 0 to 600 (an empty minutes field reads 0).
export function validSetup(count, minutes, available) {
  const c = Number(count);
  const m = minutes === '' || minutes == null ? 0 : Number(minutes);
  return Number.isInteger(c) && c >= 1 && c <= available && Number.isFinite(m) && m >= 0 && m <= 600;
}

// The question on screen: the stored index clamped into the session's questions.
export function clampIndex(session) {
  const n = session.questions.length;
  const i = Math.trunc(Number(session.index)) || 0;
  return Math.max(0, Math.min(n - 1, i));
}

export function examCounts(session) {
  const total = session.questions.length;
  const answered = Object.keys(session.answers || {}).length;
  return { total, answered, blank: total - answered };
}

// The text of the finish confirmation.
export function finishPrompt(session) {
  const { total, answered, blank } = examCounts(session);
  let text = `Has respondido ${answered} de ${total} preguntas.`;
  if (blank > 0) text += ` Quedan ${blank} sin responder.`;
  return text + ' Después podrás consultar todas las explicaciones.';
}

// The shown question's id is dropped from the flags when present, else appended.
export function toggleFlag(session, id) {
  const flags = session.flags || (session.flags = []);
  const at = flags.indexOf(id);
  if (at >= 0) flags.splice(at, 1);
  else flags.push(id);
  return session;
}

export function hasDeadline(session) {
  return !!session && session.deadline !== null && session.deadline !== undefined;
}

// The time limit has run out: the test must be finished and no further answer recorded.
export function deadlinePassed(session, now = Date.now()) {
  return hasDeadline(session) && now >= Number(session.deadline);
}

// The clock turns urgent under two minutes left, and stays so once the deadline has passed.
export function isUrgent(session, now = Date.now()) {
  return hasDeadline(session) && Number(session.deadline) - now < 120000;
}

// HH:MM:SS counting down to the deadline, or up from the start when there is none.
export function timerString(session, now = Date.now()) {
  const ms = hasDeadline(session)
    ? Number(session.deadline) - now
    : now - Date.parse(session.startedAt);
  const seconds = Math.max(0, Math.floor(ms / 1000)) || 0;
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  return [h, m, s].map((x) => String(x).padStart(2, '0')).join(':');
}
