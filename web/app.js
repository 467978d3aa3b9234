// The campus core: key hand-off, the API and the save queue, the state of the window, the shell,
// the tables the page modules plug into, dialogs, the timers, one editing window at a time and
// the boot. This is the one module that touches `document`. Pages never import it: they get
// `app` (below) as an argument, so no page can reach the core while modules are still loading.
import { CONTENT_AUTHOR, PROGRAMMER, VERSION } from './config.js';
import { normalize } from './records.js';
import { progress } from './stats.js';
import { esc, num, icon, btn, contentStamp, uid } from './markup.js';
import { mergeModules, matching } from './registry.js';
import { RecordBody } from './save-body.js';
import { SaveQueue, NOT_SAVED, FAILED, SAVED } from './save-queue.js';
import { PAGE_MODULES } from './pages/index.js';

const FALLBACK = 'No se ha podido completar la acción.';

// ---- key hand-off: first thing, so the key leaves the address bar before anything is drawn ----
let key = null;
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
// The stored revision that S comes from (the host's entity tag); writes are conditional on it.
let revision = null;
// Another window edits now: this one shows a card and writes nothing.
let yielded = false;
// A claim that came while this window was still booting: it yields once it is drawn.
let yieldOnBoot = false;
let tables = mergeModules([]);

// ---- requests ----
function headers() {
  return { 'X-App-Key': key || '', 'Content-Type': 'application/json' };
}

async function failure(res, fallback) {
  let message = '';
  try { message = JSON.parse(await res.text())?.error || ''; } catch { message = ''; }
  const error = new Error(message || fallback);
  error.status = res.status;
  if (res.status === 409) error.conflict = true;
  return error;
}

// The response of a request to the host; a refusal throws the host's message (or the fallback).
async function request(path, init, fallback) {
  const res = await fetch('/api/' + path, init);
  if (!res.ok) throw await failure(res, fallback || `No se puede acceder a los datos (${res.status}).`);
  return res;
}

export async function api(path, method = 'GET', body) {
  const init = { method, headers: headers() };
  // A Blob, not the string: Chromium uploads a string body of tens of megabytes (a material
  // update) about four times slower, and holds the next request back for most of a second.
  // A body already made as a Blob (the material update joins its parts itself) goes as it is.
  if (body instanceof Blob) init.body = body;
  else if (body !== undefined) init.body = new Blob([JSON.stringify(body)], { type: 'application/json' });
  return (await request(path, init)).json();
}

// The stored record, remembering its revision.
async function loadState() {
  const res = await request('state', { headers: headers() });
  revision = res.headers.get('ETag');
  return res.json();
}

// A 409 (the host holds a newer record than `revision`) comes back as an error with `conflict`.
async function putState(parts) {
  const init = { method: 'PUT', headers: headers(), body: new Blob(parts, { type: 'application/json' }) };
  if (revision) init.headers['If-Match'] = revision;
  const res = await request('state', init, NOT_SAVED);
  revision = res.headers.get('ETag');
}

// ---- saving ----
const recordBody = new RecordBody();
const queue = new SaveQueue({
  snapshot: () => recordBody.parts(S),
  send: putState,
  changed: () => setLabel(queue.label, queue.label === FAILED),
  failed: (err) => toast(err.message),
  conflict: () => reloadRecord('Otra ventana había guardado cambios: se ha cargado tu progreso más reciente.'),
});

// A failure is drawn in the alarm colour: it must be seen, not only read. It is also spoken, once,
// and so is the recovery; the "Guardando…" of every change is not, or a screen reader would
// repeat it after each answer.
let spokenAlarm = null;
function setLabel(text, alarm = false) {
  const el = document.getElementById('save-state');
  if (!el) return;
  el.textContent = text;
  el.classList.toggle('failed', alarm);
  if (alarm && text !== spokenAlarm) {
    spokenAlarm = text;
    announce(text);
  } else if (!alarm && text === SAVED && spokenAlarm) {
    spokenAlarm = null;
    announce(text);
  }
}

// News with no toast of its own, read out politely by a hidden live region outside the shell
// (so a redraw never removes it). Texts arriving close together are read together; the region is
// emptied first so that the same sentence twice is read twice.
let announceTimer = null;
let announcing = [];
export function announce(text) {
  const el = document.getElementById('announcer');
  if (!el) return;
  announcing.push(text);
  el.textContent = '';
  clearTimeout(announceTimer);
  announceTimer = setTimeout(() => {
    el.textContent = announcing.join(' ');
    announcing = [];
  }, 120);
}

export function save() { return queue.save(); }
export function scheduleSave() { queue.schedule(); }
export function flush() { return queue.flush(); }

// Makes the kept parts of the body while the window is idle, so the first save after the boot
// (or a restore) serialises only what changed.
function warmBody() {
  const record = S;
  const idle = window.requestIdleCallback || ((fn) => setTimeout(() => fn({ timeRemaining: () => 8 }), 50));
  const step = (deadline) => {
    if (record !== S) return;
    if (!recordBody.warm(record, () => deadline.timeRemaining() < 3)) idle(step, { timeout: 2000 });
  };
  idle(step, { timeout: 2000 });
}

// Replacing the records whole is reserved for material changes, rollbacks and restores.
export function setContent(content) { C = content; }
export function setState(record) {
  S = normalize(record);
  warmBody();
}

// A restore: the record is stored first, after every pending write, and only once the host has
// accepted it does it become the record in memory. A refusal changes neither.
export async function replaceState(record) {
  await flush();
  const next = normalize(record);
  await putState(recordBody.parts(next));
  S = next;
  queue.reset();
  warmBody();
}

// The stored record replaces the one in memory (another window saved first).
async function reloadRecord(message) {
  try {
    S = normalize(await loadState());
    queue.reset();
    closeModal();
    shell();
    warmBody();
    if (message) toast(message);
  } catch (err) {
    queue.reset();
    toast(err?.message || NOT_SAVED);
  }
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
// What must stop when a dialog closes (the source viewer watches its size).
const dialogCleanups = [];

// Returns the dialog's element, for a page that draws into it.
export function modal(markup, wide = false) {
  const root = document.getElementById('modal-root');
  if (!root.firstChild) returnFocus = document.activeElement;
  root.innerHTML = `<div class="modal-backdrop"><section class="modal${wide ? ' wide' : ''}" role="dialog" aria-modal="true" aria-label="Ventana de la aplicación">${markup}</section></div>`;
  setTimeout(() => {
    const first = root.querySelector('.modal button, .modal input:not([type=hidden]), .modal select');
    if (first) first.focus();
  }, 30);
  return root.querySelector('.modal');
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
function navItems() {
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
  queue.sendScheduled();
  page = next;
  view = params;
  shell();
  window.scrollTo(0, 0);
  focusPage();
}

// After a navigation the focus starts on the new page's first heading, where a screen reader
// begins to read, instead of on a control that no longer exists (which drops it to the top of
// the document). An open dialog keeps it, and so does a page that placed it itself.
function focusPage() {
  if (document.getElementById('modal-root')?.firstChild) return;
  const main = document.getElementById('main');
  if (!main || main.contains(document.activeElement)) return;
  const heading = main.querySelector('h1, h2, h3');
  if (!heading) return;
  if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
  heading.focus({ preventScroll: true });
}

export function shell() {
  // A page outside the table draws home's content but marks no item, so its title is the fallback.
  const entry = tables.pages[page];
  const active = entry ? entry.active || page : page;
  const items = navItems();
  const current = items.find((it) => it.page === active);
  const title = current ? current.label : 'Estudio';
  document.body.classList.toggle('dark', S.profile.dark === true);
  document.body.classList.toggle('contrast', S.profile.contrast === true);
  const nav = items.map((it, i) => {
    const on = it.page === active;
    const group = i === 6 ? '<div class="nav-label">TU ESPACIO</div>' : '';
    const count = it.count ? `<span class="count">${num(it.count)}</span>` : '';
    return `${group}<button type="button" class="nav-btn${on ? ' active' : ''}" data-action="nav" data-page="${esc(it.page)}"${on ? ' aria-current="page"' : ''}>${icon(it.icon)}<span>${esc(it.label)}</span>${count}</button>`;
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
    <div class="credits">Autor y dirección académica<br><b>${esc(CONTENT_AUTHOR)}</b><br>Técnico de aduanas<br><br>Creación del programa y gestión<br><b>${esc(PROGRAMMER)}</b><br><br>Versión ${VERSION}<br>Contenido: ${esc(contentStamp(C))}</div>
  </div>
</aside>
<div class="workspace">
  <header class="topbar">
    <div class="crumb"><span class="crumb-root">Campus de estudio</span>${icon('right')}<b>${esc(title)}</b></div>
    <div class="topbar-right">
      <span id="save-state"${queue.label === FAILED ? ' class="failed"' : ''}>${queue.label}</span>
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
  const entry = tables.pages[page] || tables.pages.home;
  document.body.classList.toggle('reading', !!entry?.reading);
  const main = document.getElementById('main');
  main.innerHTML = entry ? entry.render(app) : '';
  entry?.after?.(app, main);
}

// Redraws one region of the page without touching the rest (search fields keep their caret).
export function redraw(id, markup) {
  const el = document.getElementById(id);
  if (el) el.innerHTML = markup;
}

// Sets the text of one element and switches its classes on or off (a clock that moves).
function mark(id, text, classes = {}) {
  const el = document.getElementById(id);
  if (!el) return;
  el.textContent = text;
  for (const [name, on] of Object.entries(classes)) el.classList.toggle(name, !!on);
}

// Full screen for one element, or out of it when something is already shown full screen.
async function toggleFullscreen(el) {
  if (document.fullscreenElement) await document.exitFullscreen();
  else await el?.requestFullscreen?.();
}
const isFullscreen = () => !!document.fullscreenElement;

// What page modules receive: the state as it is at the moment of the call, and the services.
export const app = {
  get C() { return C; },
  get S() { return S; },
  get page() { return page; },
  get view() { return view; },
  api, save, scheduleSave, flush, navigate, render, shell, redraw, mark,
  toast, announce, modal, closeModal, confirmDialog, download, dialogCleanups, setContent, setState,
  toggleFullscreen, isFullscreen, replaceState, version: VERSION,
};

// ---- the core's own actions ----
const core = {
  actions: {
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
        toast(err?.message || FALLBACK);
        if (el.isConnected) el.disabled = false;
      }
    },
    'continue-here': async (el) => {
      el.disabled = true;
      try {
        await continueHere();
      } finally {
        if (el.isConnected) el.disabled = false;
      }
    },
  },
};

// The page modules, loaded side by side. One that fails to load loses its own pages only.
async function loadModules() {
  const loaded = await Promise.all(PAGE_MODULES.map(async (name) => {
    const path = `pages/${name}.js`;
    try {
      return { name: path, module: await import(`./${path}`) };
    } catch (err) {
      console.error(`${path}:`, err);
      return { name: path, broken: true };
    }
  }));
  tables = mergeModules([{ name: 'app.js', module: core }, ...loaded.filter((m) => !m.broken)]);
  return loaded.filter((m) => m.broken).map((m) => m.name);
}

// ---- listeners ----
document.addEventListener('click', async (event) => {
  const el = event.target.closest?.('[data-action]');
  if (!el || el.disabled) return;
  const handler = tables.actions[el.dataset.action];
  if (!handler) return;
  try {
    await handler(el, app, event);
  } catch (err) {
    toast(err?.message || FALLBACK);
    console.error(err);
  }
});

document.addEventListener('input', (event) => {
  const handler = matching(tables.inputs, event.target);
  if (handler) handler(event.target, app);
});

document.addEventListener('change', async (event) => {
  const handler = matching(tables.changes, event.target);
  if (!handler) return;
  try {
    await handler(event.target, app);
  } catch (err) {
    toast(err?.message || FALLBACK);
  }
});

document.addEventListener('submit', async (event) => {
  const form = event.target;
  const handler = tables.forms[form.id];
  if (!handler) return;
  event.preventDefault();
  try {
    await handler(form, app);
  } catch (err) {
    toast(err?.message || FALLBACK);
  }
});

const FOCUSABLE = 'button, input, select, textarea, a[href]';
document.addEventListener('keydown', (event) => {
  const dialog = document.querySelector('.modal');
  if (!dialog) {
    const handler = !yielded && S ? tables.keys[page] : null;
    if (!handler) return;
    // Called at once, so that the handler can still prevent the browser's own use of the key.
    try {
      Promise.resolve(handler(event, app)).catch((err) => toast(err?.message || FALLBACK));
    } catch (err) {
      toast(err?.message || FALLBACK);
    }
    return;
  }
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
  if (!yielded && queue.unsaved) {
    event.preventDefault();
    event.returnValue = '';
  }
});

// ---- timers ----
setInterval(() => {
  if (!S || yielded) return;
  const now = Date.now();
  for (const tick of tables.hooks.tick) {
    Promise.resolve().then(() => tick(app, now)).catch((err) => toast(err?.message || NOT_SAVED));
  }
}, 1000);

setInterval(() => {
  api('ping').catch(() => setLabel('Aplicación desconectada; vuelve a abrirla', true));
}, 20000);

// ---- one editing window at a time ----
// The window that edits holds a lock; a window that boots (or is asked to continue) claims it.
// The holder first writes what it has, then tells the claimer, which only then reads the
// record. The host refuses writes made from an outdated record in any case (409), so a window
// that misses the news reloads instead of overwriting.
const EDITOR_LOCK = 'lumetra-editor';
const CLAIM_WAIT = 15000;
const windowId = uid();
const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel('lumetra-campus') : null;
let releaseLock = null;
let claimedAt = null;

function holdLock() {
  if (!navigator.locks) return;
  navigator.locks.request(EDITOR_LOCK, { steal: true }, () => new Promise((resolve) => { releaseLock = resolve; }))
    .catch(() => {
      releaseLock = null;
      if (S) yieldWindow(); else yieldOnBoot = true;
    });
}

function released() {
  return new Promise((resolve) => {
    const done = () => { clearTimeout(timer); channel.removeEventListener('message', listen); resolve(); };
    const listen = (event) => { if (event.data?.type === 'released') done(); };
    const timer = setTimeout(done, CLAIM_WAIT);
    channel.addEventListener('message', listen);
  });
}

async function claim() {
  if (channel) {
    const held = navigator.locks ? (await navigator.locks.query()).held || [] : [];
    const other = held.some((lock) => lock.name === EDITOR_LOCK);
    const wait = other ? released() : null;
    claimedAt = Date.now();
    channel.postMessage({ type: 'claim', from: windowId, at: claimedAt });
    if (wait) await wait;
  }
  holdLock();
}

async function yieldWindow() {
  if (yielded || !S) return;
  yielded = true;
  closeModal();
  try { await queue.flush(); } catch { /* the error was shown; the other window reads what is stored */ }
  queue.pause();
  if (releaseLock) releaseLock();
  releaseLock = null;
  channel?.postMessage({ type: 'released', from: windowId });
  document.body.classList.remove('reading');
  document.getElementById('app').innerHTML = `<div class="loading"><div class="boot-card card">
<img class="brand-logo" src="/logo.jpg" alt="Kovesta"><h1>Tu estudio continúa en otra ventana</h1>
<p class="calm">Has abierto el campus en otra ventana. Para que no se mezclen los cambios, esta ventana ha dejado de guardar: puedes cerrarla o seguir aquí.</p>
<button type="button" class="btn primary" data-action="continue-here">${icon('arrow')}Seguir aquí</button></div></div>`;
  document.querySelector('[data-action="continue-here"]')?.focus();
}

async function continueHere() {
  await claim();
  const [content, record] = await Promise.all([api('content'), loadState()]);
  C = content;
  S = normalize(record);
  yielded = false;
  queue.reset();
  shell();
  warmBody();
}

channel?.addEventListener('message', (event) => {
  const message = event.data;
  if (message?.type !== 'claim') return;
  if (S) {
    yieldWindow();
  } else if (claimedAt !== null && (message.at > claimedAt || (message.at === claimedAt && message.from > windowId))) {
    // Both windows are booting: the later claim wins, and this one gives way once it is drawn.
    yieldOnBoot = true;
  }
});

// ---- boot ----
function bootError(err) {
  const message = err?.message || 'No se puede acceder a los datos.';
  document.getElementById('app').innerHTML = `<div class="loading"><div class="boot-card card"><img class="brand-logo" src="/logo.jpg" alt="Kovesta"><h1>Lumetra</h1><p role="status">${esc(message)}</p></div></div>`;
}

async function boot() {
  try {
    const modules = loadModules();
    modules.catch(() => {});  // awaited below; a failure there shows the boot card
    await api('ping');
    const [content, record] = await Promise.all([api('content'), claim().then(loadState)]);
    const broken = await modules;
    C = content;
    S = normalize(record);
    await api('ping');
    shell();
    // For the boot benchmark: the moment the campus is on screen, on the navigation's clock.
    performance.mark('campus-drawn');
    if (broken.length) toast(`No se ha podido cargar una parte del campus (${broken.join(', ')}).`);
    if (yieldOnBoot) {
      await yieldWindow();
      return;
    }
    for (const booted of tables.hooks.booted) await booted(app);
    warmBody();
  } catch (err) {
    bootError(err);
  }
}

boot();
