// The campus core: key hand-off, the API and its save queue, the state of the window, the shell,
// the page and action tables, shared markup helpers, dialogs, the timers and the boot.
// This is the one module that touches `document`; pages return markup and read state from here.
import { CONTENT_AUTHOR, PROGRAMMER } from './config.js';
import { topicNames } from './importer.js';
import { normalize } from './records.js';
import { progress } from './stats.js';
import { timerString, deadlinePassed, isUrgent } from './exam-logic.js';
import { ICONS } from './icons.js';
import * as homePage from './pages/home.js';
import * as testsPage from './pages/tests.js';
import * as examPage from './pages/exam.js';
import * as resultPage from './pages/result.js';
import * as reviewPage from './pages/review.js';
import * as laterPages from './pages/later.js';

export const VERSION = '1.1.1';

// ---- key hand-off: first thing, so the key leaves the address bar before anything is drawn ----
export let key = null;
{
  const fromUrl = new URLSearchParams(location.search).get('key');
  key = fromUrl || sessionStorage.getItem('appKey') || null;
  if (key) {
    sessionStorage.setItem('appKey', key);
    history.replaceState(null, '', location.pathname);
  }
}

// ---- window state ----
export let C = null;
export let S = null;
export let page = 'home';
export let view = {};
let saveQueue = Promise.resolve();
let saving = 0;
let pendingSave = null;

// Replacing the records whole is reserved for material changes and restores.
export function setContent(content) { C = content; }
export function setState(record) { S = normalize(record); }

// ---- requests ----
function headers() {
  return { 'X-App-Key': key || '', 'Content-Type': 'application/json' };
}

export async function api(path, method = 'GET', body) {
  const init = { method, headers: headers() };
  if (body !== undefined) init.body = JSON.stringify(body);
  const res = await fetch('/api/' + path, init);
  if (res.ok) return res.json();
  let message = '';
  try { message = JSON.parse(await res.text())?.error || ''; } catch { message = ''; }
  throw new Error(message || `No se puede acceder a los datos (${res.status}).`);
}

const SAVED = 'Guardado en este equipo';
const SAVING = 'Guardando…';

function setLabel(text) {
  const el = document.getElementById('save-state');
  if (el) el.textContent = text;
}

async function putState(body) {
  const res = await fetch('/api/state', { method: 'PUT', headers: headers(), body });
  if (res.ok) return;
  let message = '';
  try { message = JSON.parse(await res.text())?.error || ''; } catch { message = ''; }
  throw new Error(message || 'No se ha podido guardar.');
}

export function save() {
  // The text is taken now: changes made while earlier writes are in flight belong to later ones.
  const body = JSON.stringify(S);
  saving += 1;
  setLabel(SAVING);
  const run = () => putState(body);
  const write = saveQueue.then(run, run);
  saveQueue = write;
  write.then(
    () => { saving -= 1; if (saving === 0) setLabel(SAVED); },
    (err) => { saving -= 1; setLabel('Error al guardar'); toast(err?.message || 'No se ha podido guardar.'); },
  );
  return write;
}

export function scheduleSave() {
  if (pendingSave) clearTimeout(pendingSave);
  pendingSave = setTimeout(() => { pendingSave = null; save(); }, 220);
  setLabel(SAVING);
}

export async function flush() {
  if (pendingSave) {
    clearTimeout(pendingSave);
    pendingSave = null;
    await save();
  }
  await saveQueue;
}

function sendScheduled() {
  if (!pendingSave) return;
  clearTimeout(pendingSave);
  pendingSave = null;
  save();
}

// ---- markup helpers ----
const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (ch) => ESCAPES[ch]);
}

const numberFormat = new Intl.NumberFormat('es-ES', { useGrouping: 'always' });
export function num(n) { return numberFormat.format(Number(n) || 0); }

const dateFormat = new Intl.DateTimeFormat('es-ES', { day: 'numeric', month: 'short', year: 'numeric' });
export function date(iso) {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? '' : dateFormat.format(d);
}

export function uid() { return crypto.randomUUID(); }

export function titleOf(n) {
  const topic = C?.topics?.find((t) => t.id === Number(n));
  if (topic) return topic.title;
  return topicNames[Number(n) - 1] || `Tema ${n}`;
}

export function contentStamp() {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(C?.contentDate || '');
  return m ? `${m[3]}/${m[2]}/${m[1]}` : 'Sin fecha de creación';
}

export function icon(name) {
  const body = ICONS[name] || ICONS.file;
  return `<svg class="icon" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.65" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">${body}</svg>`;
}

export function btn(label, action, extra = '', classes = '', iconName = '') {
  const cls = classes ? `btn ${classes}` : 'btn';
  return `<button type="button" class="${cls}" data-action="${esc(action)}"${extra ? ' ' + extra : ''}>${iconName ? icon(iconName) : ''}${label}</button>`;
}

export function empty(title, text, actionMarkup = '') {
  return `<div class="empty">${icon('book')}<h3>${title}</h3><p>${text}</p>${actionMarkup}</div>`;
}

export function head(title, subtitle, actionMarkup = '') {
  return `<div class="page-head"><div class="page-title"><div class="eyebrow">LUMETRA</div><h1>${title}</h1><p>${subtitle}</p></div>${actionMarkup ? `<div class="page-actions">${actionMarkup}</div>` : ''}</div>`;
}

// ---- toast, dialogs, downloads ----
let toastTimer = null;
export function toast(message) {
  const el = document.getElementById('toast');
  if (!el) return;
  el.textContent = message;
  el.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('show'), 4200);
}

let returnFocus = null;
let confirmCallback = null;
// Later pages (the source viewer) register what must stop watching when a dialog closes.
export const dialogCleanups = [];

export function modal(markup, wide = false) {
  const root = document.getElementById('modal-root');
  if (!root.firstChild) returnFocus = document.activeElement;
  root.innerHTML = `<div class="modal-backdrop"><section class="modal${wide ? ' wide' : ''}" role="dialog" aria-modal="true" aria-label="Ventana de la aplicación">${markup}</section></div>`;
  setTimeout(() => {
    const first = root.querySelector('.modal button, .modal input:not([type=hidden]), .modal select');
    if (first) first.focus();
  }, 30);
}

export function closeModal() {
  while (dialogCleanups.length) dialogCleanups.pop()();
  const root = document.getElementById('modal-root');
  if (root) root.innerHTML = '';
  confirmCallback = null;
  const back = returnFocus;
  returnFocus = null;
  if (back && back.isConnected && typeof back.focus === 'function') back.focus();
}

export function confirmDialog(title, text, callback, label = 'Continuar') {
  confirmCallback = callback;
  modal(`<h2>${esc(title)}</h2><p>${esc(text)}</p><div class="modal-actions">${btn('Cancelar', 'close-modal')}<button type="button" class="btn primary" id="confirm-yes" data-action="confirm-yes">${esc(label)}</button></div>`);
}

export function download(fileName, value) {
  const blob = new Blob([JSON.stringify(value)], { type: 'application/json' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// ---- pages and the shell ----
const renderers = {
  home: homePage.home,
  tests: testsPage.tests,
  exam: examPage.exam,
  result: resultPage.result,
  review: reviewPage.review,
  cases: laterPages.caseList,
  case: laterPages.caseStudy,
  library: laterPages.library,
  reader: laterPages.reader,
  materials: laterPages.materials,
  history: laterPages.historyPage,
  settings: laterPages.settings,
};

const activeOf = { exam: 'tests', result: 'tests', reader: 'library', case: 'cases' };

export function navItems() {
  const wrong = S ? progress(S, C).wrong.length : 0;
  return [
    { page: 'home', icon: 'home', label: 'Mi estudio' },
    { page: 'library', icon: 'book', label: 'Guía y manual' },
    { page: 'tests', icon: 'test', label: 'Test por temas' },
    { page: 'cases', icon: 'case', label: 'Casos prácticos' },
    { page: 'review', icon: 'repeat', label: 'Mis errores', count: wrong },
    { page: 'history', icon: 'chart', label: 'Mi progreso' },
    { page: 'materials', icon: 'folder', label: 'Actualizar material' },
    { page: 'settings', icon: 'settings', label: 'Configuración' },
  ];
}

function initials(name) {
  const words = name.split(' ').filter(Boolean).slice(0, 2);
  return words.map((w) => w[0]).join('').toUpperCase();
}

export function navigate(next, params = {}) {
  sendScheduled();
  page = next;
  view = params;
  shell();
  window.scrollTo(0, 0);
}

export function shell() {
  // A page outside the table draws home's content but marks no item, so its title is the fallback.
  const active = activeOf[page] || page;
  const items = navItems();
  const current = items.find((it) => it.page === active);
  const title = current ? current.label : 'Estudio';
  document.body.classList.toggle('dark', S.profile.dark === true);
  const nav = items.map((it, i) => {
    const on = it.page === active;
    const group = i === 6 ? '<div class="nav-label">TU ESPACIO</div>' : '';
    const count = it.count ? `<span class="count">${num(it.count)}</span>` : '';
    return `${group}<button type="button" class="nav-btn${on ? ' active' : ''}" data-action="nav" data-page="${it.page}"${on ? ' aria-current="page"' : ''}>${icon(it.icon)}<span>${it.label}</span>${count}</button>`;
  }).join('');
  const name = (S.profile.name || '').trim();
  const shown = name || 'Estudiante';
  document.getElementById('app').innerHTML = `<div class="shell">
<aside class="sidebar">
  <div class="brand"><img class="brand-logo" src="/logo.jpg" alt="Kovesta"><div class="brand-name"><b>Lumetra</b><span>KOVESTA</span></div></div>
  <div class="nav-label">TU PREPARACIÓN</div>
  <nav aria-label="Menú principal">${nav}</nav>
  <div class="sidebar-bottom">
    <div class="offline"><span class="dot"></span>Tu preparación, a tu ritmo.</div>
    <div class="credits">Autor y dirección académica<br><b>${esc(CONTENT_AUTHOR)}</b><br>Técnico de aduanas<br><br>Creación del programa y gestión<br><b>${esc(PROGRAMMER)}</b><br><br>Versión ${VERSION}<br>Contenido: ${esc(contentStamp())}</div>
  </div>
</aside>
<div class="workspace">
  <header class="topbar">
    <div class="crumb"><span class="crumb-root">Campus de estudio</span>${icon('right')}<b>${esc(title)}</b></div>
    <div class="topbar-right">
      <span id="save-state">${saving > 0 ? SAVING : SAVED}</span>
      <button type="button" class="icon-btn" data-action="theme" aria-label="Cambiar tema de color" title="Cambiar tema de color">${icon(S.profile.dark ? 'sun' : 'moon')}</button>
      <div class="avatar" title="${esc(shown)}">${esc(initials(shown))}</div>
    </div>
  </header>
  <main id="main" class="page"></main>
</div>
</div>`;
  render();
}

export function render() {
  document.body.classList.toggle('reading', page === 'reader');
  const draw = renderers[page] || renderers.home;
  document.getElementById('main').innerHTML = draw();
  for (const hook of afterRender) hook(page);
}

// Later pages (reader, materials) start their asynchronous drawing from here.
export const afterRender = [];

// Redraws one region of the page without touching the rest (search fields keep their caret).
export function redraw(id, markup) {
  const el = document.getElementById(id);
  if (el) el.innerHTML = markup;
}

// ---- actions ----
export const actions = {
  nav: (el) => navigate(el.dataset.page),
  'go-cases': () => navigate('cases'),
  'go-review': () => navigate('review'),
  'go-materials': () => navigate('materials'),
  theme: () => {
    S.profile.dark = !S.profile.dark;
    save();
    shell();
  },
  'close-modal': () => closeModal(),
  'confirm-yes': async (el) => {
    const callback = confirmCallback;
    if (!callback) return;
    el.disabled = true;
    try {
      await callback();
    } catch (err) {
      toast(err?.message || 'No se ha podido completar la acción.');
      if (el.isConnected) el.disabled = false;
    }
  },
};
// Forms handled by the submit listener, by form id.
export const forms = {};
for (const mod of [homePage, testsPage, examPage, resultPage, reviewPage, laterPages]) {
  Object.assign(actions, mod.actions || {});
  Object.assign(forms, mod.forms || {});
}

document.addEventListener('click', async (event) => {
  const el = event.target.closest?.('[data-action]');
  if (!el || el.disabled) return;
  const handler = actions[el.dataset.action];
  if (!handler) return;
  try {
    await handler(el, event);
  } catch (err) {
    toast(err?.message || 'No se ha podido completar la acción.');
    console.error(err);
  }
});

document.addEventListener('input', (event) => {
  const t = event.target;
  if (t.id === 'topic-search') {
    view.search = t.value;
    redraw('topic-list', testsPage.topicCards());
  }
});

document.addEventListener('change', async (event) => {
  const t = event.target;
  try {
    if (t.id === 'block-filter') {
      view.block = t.value;
      redraw('topic-list', testsPage.topicCards());
    }
  } catch (err) {
    toast(err?.message || 'No se ha podido completar la acción.');
  }
});

document.addEventListener('submit', async (event) => {
  const form = event.target;
  const handler = forms[form.id];
  if (!handler) return;
  event.preventDefault();
  try {
    await handler(form);
  } catch (err) {
    toast(err?.message || 'No se ha podido completar la acción.');
  }
});

const FOCUSABLE = 'button, input, select, textarea, a[href]';
document.addEventListener('keydown', (event) => {
  const dialog = document.querySelector('.modal');
  if (!dialog) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    closeModal();
    return;
  }
  if (event.key !== 'Tab') return;
  const candidates = [...dialog.querySelectorAll(FOCUSABLE)]
    .filter((el) => !el.disabled && !el.hasAttribute('hidden') && el.type !== 'hidden');
  if (!candidates.length) return;
  const first = candidates[0];
  const last = candidates[candidates.length - 1];
  if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  } else if (!dialog.contains(document.activeElement)) {
    event.preventDefault();
    first.focus();
  }
});

window.addEventListener('beforeunload', (event) => {
  if (pendingSave || saving > 0) {
    event.preventDefault();
    event.returnValue = '';
  }
});

// ---- timers ----
setInterval(() => {
  const session = S?.session;
  if (!session) return;
  if (deadlinePassed(session)) {
    examPage.finishExam(true).catch((err) => toast(err?.message || 'No se ha podido guardar.'));
    return;
  }
  if (page !== 'exam') return;
  const clock = document.getElementById('exam-timer');
  if (!clock) return;
  const now = Date.now();
  clock.textContent = timerString(session, now);
  clock.classList.toggle('urgent', isUrgent(session, now));
}, 1000);

setInterval(() => {
  api('ping').catch(() => setLabel('Aplicación desconectada; vuelve a abrirla'));
}, 20000);

// ---- boot ----
function bootError(err) {
  const message = err?.message || 'No se puede acceder a los datos.';
  document.getElementById('app').innerHTML = `<div class="loading"><div class="boot-card card"><img class="brand-logo" src="/logo.jpg" alt="Kovesta"><h1>Lumetra</h1><p role="status">${esc(message)}</p></div></div>`;
}

async function boot() {
  try {
    await api('ping');
    const [content, record] = await Promise.all([api('content'), api('state')]);
    C = content;
    S = normalize(record);
    await api('ping');
    shell();
    // For the boot benchmark: the moment the campus is on screen, on the navigation's clock.
    performance.mark('campus-drawn');
    const session = S.session;
    if (deadlinePassed(session)) {
      await examPage.finishExam(true);
    }
  } catch (err) {
    bootError(err);
  }
}

boot();
