// Test setup and the exam session: the setup dialog, the exam page with its question map and
// clock, the exam actions and the one way a test is finished.
import { esc, num, icon, btn, head, empty, titleOf } from '../markup.js';
import { buildSession, buildAttempt, sessionTitle } from '../records.js';
import {
  availableQuestions, setupDefaults, validSetup, clampIndex, examCounts, finishPrompt,
  toggleFlag, deadlinePassed, hasDeadline, timerString, isUrgent,
} from '../exam-logic.js';

// What the open setup dialog was opened for; read back when its form is submitted.
let setup = null;

export function setupModal(app, topic = 0, ids = null) {
  const { C, S } = app;
  const available = availableQuestions(C, topic, ids);
  if (!available.length) {
    app.toast('No hay preguntas para esta selección.');
    return;
  }
  const d = setupDefaults(topic, ids, available.length);
  setup = { topic: Number(topic) || 0, ids: ids && ids.length ? ids.slice() : null, available };
  const lead = setup.topic ? esc(titleOf(setup.topic, C))
    : d.kind === 'errors' ? 'Se incluyen preguntas falladas o dejadas en blanco cuya última respuesta aún no es correcta.'
      : 'Practica con preguntas mezcladas de todo el temario.';
  const warning = S.session
    ? '<div class="notice warning">Tienes un test sin finalizar. Empezar otro lo sustituirá; los test ya terminados se conservarán.</div>'
    : '';
  app.modal(`<h2>${d.heading}</h2><p>${lead}</p>${warning}
<form id="exam-setup" class="mt12">
  <div class="input-row">
    <label class="field"><span>Número de preguntas</span><input class="input" id="question-count" name="count" type="number" required min="1" max="${available.length}" step="1" value="${d.count}"><small>Disponibles: ${num(available.length)}</small></label>
    <label class="field"><span>Tiempo límite en minutos</span><input class="input" id="exam-minutes" name="minutes" type="number" min="0" max="600" step="1" value="${d.minutes}"><small>0 = practicar sin límite de tiempo.</small></label>
  </div>
  <label class="check"><input type="checkbox" name="shuffleQuestions" checked><span>Mezclar el orden de las preguntas</span></label>
  <label class="check"><input type="checkbox" name="shuffleOptions" checked><span>Mezclar las alternativas cuando su redacción lo permita</span></label>
  <label class="field mt12"><span>Descuento por respuesta incorrecta</span><select class="input" id="exam-penalty" name="penalty">
    <option value="0">Sin descuento</option><option value="0.3333333333">Descontar 1/3 de acierto</option><option value="0.25">Descontar 1/4 de acierto</option>
  </select><small>Configura las condiciones que correspondan a tu prueba.</small></label>
  <input type="hidden" name="topic" value="${esc(setup.topic)}">
  <div class="modal-actions">${btn('Cancelar', 'close-modal')}<button type="submit" class="btn primary">${icon('play')}Empezar test</button></div>
</form>`);
}

async function startTest(form, app) {
  if (!setup) return;
  const { C, S } = app;
  const f = form.elements;
  const count = Number(f.count.value);
  const minutesText = f.minutes.value.trim();
  const minutes = minutesText === '' ? 0 : Number(minutesText);
  if (!validSetup(count, minutes, setup.available.length)) return;
  const topic = setup.topic;
  S.session = buildSession({
    available: setup.available,
    count,
    minutes,
    penalty: Number(f.penalty.value),
    shuffleQuestions: f.shuffleQuestions.checked,
    shuffleOptions: f.shuffleOptions.checked,
    title: sessionTitle(topic, topic ? titleOf(topic, C) : '', setup.ids),
    edition: C.edition || '',
  });
  await app.save();
  setup = null;
  app.closeModal();
  app.navigate('exam');
}

let finishing = false;

export async function finishExam(app, automatic = false) {
  const { S } = app;
  if (!S.session || finishing) return;
  finishing = true;
  try {
    const attempt = buildAttempt(S.session, Date.now(), automatic);
    S.attempts.push(attempt);
    S.session = null;
    await app.save();
    app.closeModal();
    app.navigate('result', { id: attempt.id });
    if (automatic) app.toast('Tiempo finalizado. Tu test se ha corregido automáticamente.');
  } finally {
    finishing = false;
  }
}

function change(app, fn) {
  const session = app.S.session;
  if (!session) return;
  fn(session);
  app.save();
  app.render();
}

const current = (session) => session.questions[clampIndex(session)];

export const actions = {
  'setup-topic': (el, app) => setupModal(app, Number(el.dataset.topic)),
  'setup-mixed': (el, app) => setupModal(app, 0),
  resume: (el, app) => app.navigate('exam'),
  answer: async (el, app) => {
    const session = app.S.session;
    if (!session) return;
    if (deadlinePassed(session)) {
      await finishExam(app, true);
      return;
    }
    change(app, (s) => { s.answers[current(s).id] = el.dataset.key; });
  },
  'clear-answer': (el, app) => change(app, (s) => { delete s.answers[current(s).id]; }),
  flag: (el, app) => change(app, (s) => toggleFlag(s, current(s).id)),
  'exam-prev': (el, app) => change(app, (s) => { s.index = Math.max(0, clampIndex(s) - 1); }),
  'exam-next': (el, app) => change(app, (s) => { s.index = Math.min(s.questions.length - 1, clampIndex(s) + 1); }),
  'exam-jump': (el, app) => change(app, (s) => { s.index = Number(el.dataset.index); }),
  'finish-confirm': (el, app) => {
    const session = app.S.session;
    if (!session) return;
    app.confirmDialog('¿Finalizar y corregir?', finishPrompt(session), () => finishExam(app, false), 'Finalizar y corregir');
  },
};

export const forms = { 'exam-setup': startTest };

const LETTERS = ['A', 'B', 'C', 'D'];

function exam({ S }) {
  const s = S.session;
  if (!s) {
    return `<div class="card">${empty('No tienes un test en curso.', 'Selecciona un tema para empezar.', btn('Elegir tema', 'nav', 'data-page="tests"', 'primary', 'test'))}</div>`;
  }
  const index = clampIndex(s);
  const q = s.questions[index];
  const order = s.orders?.[q.id] || q.options.map((o) => o.key);
  const { total, answered, blank } = examCounts(s);
  const flagged = (s.flags || []).includes(q.id);
  const given = s.answers[q.id];
  const options = order.map((key, i) => {
    const o = q.options.find((x) => x.key === key);
    const on = given === key;
    return `<button type="button" class="option${on ? ' selected' : ''}" data-action="answer" data-key="${esc(key)}" aria-pressed="${on}"><span class="option-letter">${LETTERS[i]}</span><span>${esc(o ? o.text : '')}</span></button>`;
  }).join('');
  const last = index === total - 1;
  const next = last
    ? btn('Finalizar y corregir', 'finish-confirm', '', 'primary', 'check')
    : btn('Siguiente', 'exam-next', '', 'primary', 'right');
  const grid = s.questions.map((x, i) => {
    const isAnswered = s.answers[x.id] !== undefined;
    const isFlagged = (s.flags || []).includes(x.id);
    const cls = [isAnswered && 'answered', i === index && 'current', isFlagged && 'flagged'].filter(Boolean).join(' ');
    const label = `Pregunta ${i + 1}${isAnswered ? ', respondida' : ''}${isFlagged ? ', marcada para revisar' : ''}`;
    return `<button type="button" class="${cls}" data-action="exam-jump" data-index="${i}" aria-label="${label}"${i === index ? ' aria-current="true"' : ''}>${i + 1}</button>`;
  }).join('');
  const now = Date.now();
  const pct = total ? (answered / total) * 100 : 0;
  return head(esc(s.title), 'Puedes cambiar tus respuestas y marcar dudas. La corrección aparecerá al finalizar.',
    btn('Guardar y salir', 'nav', 'data-page="home"', '', 'note'))
    + `<div class="exam-layout">
  <section class="card exam-question">
    <div class="row between wrap"><span class="tag green">PREGUNTA ${index + 1} DE ${total}</span>
      <button type="button" class="text-btn flag-btn${flagged ? ' on' : ''}" data-action="flag">${icon('flag')}${flagged ? 'Duda marcada' : 'Marcar para revisar'}</button></div>
    <h2 class="question-text">${esc(q.prompt)}</h2>
    <div role="group" aria-label="Respuestas">${options}</div>
    <button type="button" class="text-btn" data-action="clear-answer">Dejar sin responder</button>
    <div class="exam-footer">
      ${btn('Anterior', 'exam-prev', index === 0 ? 'disabled' : '', '', 'left')}
      <span class="small muted">${answered} respondidas · ${blank} en blanco</span>
      ${next}
    </div>
  </section>
  <aside class="card exam-map">
    <div class="eyebrow muted">${hasDeadline(s) ? 'TIEMPO RESTANTE' : 'TIEMPO TRANSCURRIDO'}</div>
    <div id="exam-timer" class="timer${isUrgent(s, now) ? ' urgent' : ''}">${timerString(s, now)}</div>
    <div class="progress-bar mt12"><div style="width:${pct}%"></div></div>
    <div class="question-grid">${grid}</div>
    <div class="legend">Verde: respondida<br>Línea dorada: marcada para revisar<br>Sin color: pendiente</div>
    <div class="mt12">${btn('Finalizar y corregir', 'finish-confirm', '', 'primary block', 'check')}</div>
  </aside>
</div>`;
}

export const pages = { exam: { render: exam, active: 'tests' } };

// Every second: a test whose time is up is finished; otherwise the clock on the page moves.
export function tick(app, now) {
  const session = app.S.session;
  if (!session) return undefined;
  if (deadlinePassed(session, now)) return finishExam(app, true);
  if (app.page === 'exam') app.mark('exam-timer', timerString(session, now), { urgent: isUrgent(session, now) });
  return undefined;
}

// A timed test whose deadline passed while the window was closed is finished at once.
export function booted(app) {
  if (deadlinePassed(app.S.session)) return finishExam(app, true);
  return undefined;
}
