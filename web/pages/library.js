// The library (books, search, bookmarks, notes), the page reader and the source viewer. PDF.js
// is loaded on the first page drawn; each document is fetched and parsed once per window.
import { esc, num, icon, btn, empty, head, contentStamp } from '../markup.js';
import {
  documentById as lookup, isBook, firstOfKind, topicPage, searchLibrary, startPage, clampPage,
  pageCountOf, zoomIn, zoomOut, fitScale, backingStore, noteKey, isBookmarked, toggleBookmark,
  bookmarkEntries, noteEntries, notePreview, sourcePage, readerCommand, bookName,
} from '../library-logic.js';

const NO_MANUAL = 'No hay manual instalado.';
const OPENING = 'Abriendo documento…';
const RESIZE_DELAY = 100;

const documentById = (app, id) => lookup(app.C, app.S, id);

// ---- library page ----

function bookCard(doc, C) {
  const guide = doc.kind === 'guide';
  return `<article class="library-book${guide ? ' alt' : ''}">
  <div class="eyebrow">${guide ? 'EMPIEZA CON UNA BASE SÓLIDA' : 'TODO EL TEMARIO EN UN LUGAR'}</div>
  <h2>${esc(bookName(doc, C))}</h2>
  <p>${num(pageCountOf(doc))} páginas · Lectura, buscador y marcadores</p>
  ${btn('Abrir y estudiar', 'read-doc', `data-doc="${esc(doc.id)}"`, 'light', 'book')}
</article>`;
}

const openAt = (docId, page) => `data-action="read-doc" data-doc="${esc(docId)}" data-page="${esc(page)}"`;

function libraryResults({ C, view }) {
  // Named like the book's card, so that a hit says which of the manuals it is in.
  const found = searchLibrary(C, view.query);
  if (!found) return '';
  if (found.short) return '<p class="small muted">Escribe al menos dos caracteres.</p>';
  const list = found.hits.map((hit) => `<button type="button" class="search-result" ${openAt(hit.docId, hit.page)}>
  <span class="result-line">${esc(bookName(hit, C))} · Página ${esc(hit.page)}</span>
  <span>${esc(hit.snippet)}</span></button>`).join('');
  return `<p class="small muted result-count">${num(found.total)} páginas con coincidencias</p>${list}`;
}


function bookmarkList(app) {
  const { C, S } = app;
  if (!S.bookmarks.length) return '<p class="small muted mt12">Guarda una página desde el lector para encontrarla aquí.</p>';
  const list = bookmarkEntries(C, S).map((b) => `<button type="button" class="btn small" ${openAt(b.docId, b.page)}>${icon('bookmark')}${esc(bookName(b.doc, C, true))} · pág. ${esc(b.page)}</button>`);
  return `<div class="bookmarks">${list.join('')}</div>`;
}

function noteList(app) {
  const list = noteEntries(app.C, app.S);
  if (!list.length) return '<p class="small muted mt12">Tus notas aparecerán aquí, incluidas las de ediciones anteriores.</p>';
  return `<div class="mt12">${list.map((n) => `<button type="button" class="search-result" ${openAt(n.docId, n.page)}>
  <span class="result-line">${esc(bookName(n.doc, app.C, true))} · Página ${esc(n.page)}${n.archived ? ' · Edición anterior' : ''}</span>
  <span>${esc(notePreview(n.text))}</span></button>`).join('')}</div>`;
}

function library(app) {
  const { C, view } = app;
  const shelf = (C.documents || []).filter(isBook);
  const books = shelf.map((doc) => bookCard(doc, C)).join('');
  // More books than two rows of large cards hold go on a denser shelf (see the styles).
  const many = shelf.length > 4 ? ' many' : '';
  return head('Tu biblioteca de aduanas.', 'Lee, busca conceptos y guarda tus notas junto al material original.')
    + `<div class="grid2 library-books${many}">${books}</div>
<section class="card mt">
  <h2>Busca en tu biblioteca</h2>
  <form id="library-search" class="row wrap mt12" role="search">
    <label class="search-box">${icon('search')}<input class="input" id="library-query" type="search" required placeholder="Por ejemplo: valor en aduana, origen, tránsito…" aria-label="Buscar en la biblioteca" value="${esc(view.query || '')}"></label>
    <button type="submit" class="btn primary">Buscar</button>
  </form>
  <div id="library-results" class="library-results" aria-live="polite">${libraryResults(app)}</div>
</section>
<div class="grid2 mt">
  <section class="card"><h2>Mis marcadores</h2>${bookmarkList(app)}</section>
  <section class="card"><h2>Mis notas de lectura</h2>${noteList(app)}</section>
</div>`;
}

// ---- opening the reader ----

function openReader(app, id, requested) {
  const doc = documentById(app, id);
  if (!doc) {
    app.toast('Este documento pertenece a una edición anterior.');
    return;
  }
  const remembered = app.S.profile.reader ? app.S.profile.reader[id] : undefined;
  app.navigate('reader', { docId: id, p: startPage(doc, requested, remembered), zoom: 1 });
}

function rememberPage(app) {
  const { S, view } = app;
  if (!S.profile.reader || typeof S.profile.reader !== 'object') S.profile.reader = {};
  S.profile.reader[view.docId] = view.p;
  return app.save();
}

// ---- PDF drawing ----

const pdfCache = new Map();
const pdfJobs = new WeakMap();
let pdfjs = null;
let pdfObserver = null;
let sourceObserver = null;
// The reader's stage as last drawn, for the controls that redraw the canvas only.
let readerBox = null;

function loadPdfjs() {
  pdfjs ||= import('/vendor/pdf.mjs');
  return pdfjs;
}

function getPDF(id) {
  if (!pdfCache.has(id)) {
    pdfCache.set(id, loadPdfjs().then((lib) => {
      lib.GlobalWorkerOptions.workerSrc = '/vendor/pdf.worker.mjs';
      return lib.getDocument({ url: `/docs/${id}.pdf`, isEvalSupported: false, useSystemFonts: true }).promise;
    }));
  }
  return pdfCache.get(id);
}

// A canvas for page p of the document, sized to fit the box at the zoom, and PDF.js drawing
// into it.
function paintPage(page, p, box, zoom) {
  const base = page.getViewport({ scale: 1 });
  const viewport = page.getViewport({ scale: fitScale(base.width, base.height, box.offsetWidth, box.offsetHeight, zoom) });
  const store = backingStore(viewport.width, viewport.height, box.ownerDocument.defaultView?.devicePixelRatio);
  const canvas = box.ownerDocument.createElement('canvas');
  canvas.width = store.width;
  canvas.height = store.height;
  canvas.style.width = `${viewport.width}px`;
  canvas.style.height = `${viewport.height}px`;
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', `Página ${p} del PDF original`);
  const task = page.render({
    canvasContext: canvas.getContext('2d'), viewport, transform: [store.ratio, 0, 0, store.ratio, 0, 0],
  });
  return { canvas, task };
}

// The pages beside the one in the reader, drawn ahead into canvases of their own while the
// learner reads: a turn then shows a finished page instead of drawing it. A drawing is only
// good for the same document, page, box size, zoom and pixel ratio.
const ahead = new Map();
const aheadKey = (id, p, box, zoom) => `${id}|${p}|${box.offsetWidth}x${box.offsetHeight}|${zoom}|${box.ownerDocument.defaultView?.devicePixelRatio}`;

function takeAhead(id, p, box, zoom) {
  const key = aheadKey(id, p, box, zoom);
  const found = ahead.get(key);
  ahead.delete(key);
  return found;
}

// The last two pages drawn to the end, by the same key: turning back to the page just left
// then shows its canvas again instead of drawing it ahead a second time.
const finished = new Map();
function keepFinished(key, canvas) {
  finished.delete(key);
  finished.set(key, canvas);
  if (finished.size > 2) finished.delete(finished.keys().next().value);
}

// Draws page p into the box. Only the latest job of a box draws or shows an error; an older
// one is cancelled or ends silently. Never throws.
async function drawPDF(id, p, box, zoom = 1) {
  if (!box) return;
  pdfJobs.get(box)?.task?.cancel();
  // Set once a drawing has completed, so that a test or a benchmark can tell when the page is
  // on screen; cleared while another drawing of the box is under way.
  delete box.dataset.drawnPage;
  const job = { task: null };
  pdfJobs.set(box, job);
  const current = () => pdfJobs.get(box) === job && box.isConnected;
  try {
    const pdf = await getPDF(id);
    // A newer drawing of the box may need the page drawn ahead: a superseded one leaves it.
    if (!current()) return;
    const ready = takeAhead(id, p, box, zoom);
    if (ready && await ready.done) {
      if (!current()) return;
      box.replaceChildren(ready.canvas);
      box.dataset.drawnPage = String(p);
      keepFinished(aheadKey(id, p, box, zoom), ready.canvas);
      return;
    }
    const page = await pdf.getPage(p);
    if (!current()) return;
    const key = aheadKey(id, p, box, zoom);
    const { canvas, task } = paintPage(page, p, box, zoom);
    job.task = task;
    box.replaceChildren(canvas);
    await task.promise;
    if (!current()) return;
    box.dataset.drawnPage = String(p);
    keepFinished(key, canvas);
  } catch (err) {
    if (err?.name === 'RenderingCancelledException' || !current()) return;
    box.innerHTML = `<div class="notice error pdf-error">No se puede mostrar el PDF. ${esc(err?.message || '')}</div>`;
  }
}

// Redraws the box 100 ms after the last change of its size. The border box is watched, so the
// scroll bars of a zoomed page do not count as a change, and the first report, which only
// tells the size the box was drawn at, draws nothing.
function watchSize(box, draw) {
  let timer = null;
  const sizeOf = () => `${box.offsetWidth}×${box.offsetHeight}`;
  let size = sizeOf();
  const observer = new ResizeObserver(() => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      if (!box.isConnected) {
        observer.disconnect();
        return;
      }
      if (sizeOf() === size) return;
      size = sizeOf();
      draw();
    }, RESIZE_DELAY);
  });
  observer.observe(box, { box: 'border-box' });
  return observer;
}

// Draws the pages before and after p ahead, and drops every other drawing kept ahead. A
// failure here costs nothing: the turn then draws the page itself and shows the error.
async function prepareNeighbours(id, p, box, zoom) {
  try {
    const pdf = await getPDF(id);
    if (!box.isConnected) return;
    const wanted = new Map();
    for (const n of [p + 1, p - 1]) {
      if (n >= 1 && n <= pdf.numPages) wanted.set(aheadKey(id, n, box, zoom), n);
    }
    for (const [key, drawing] of ahead) {
      if (wanted.has(key)) continue;
      drawing.task?.cancel();
      ahead.delete(key);
    }
    for (const [key, n] of wanted) {
      if (ahead.has(key)) continue;
      // A kept canvas still on screen (in another box) stays there.
      const kept = finished.get(key);
      if (kept && !kept.isConnected) {
        ahead.set(key, { task: null, canvas: kept, done: Promise.resolve(true) });
        continue;
      }
      const drawing = { task: null, canvas: null, done: null };
      drawing.done = pdf.getPage(n).then((page) => {
        Object.assign(drawing, paintPage(page, n, box, zoom));
        return drawing.task.promise;
      }).then(() => true, () => false);
      ahead.set(key, drawing);
    }
  } catch { /* the drawing shows the failure */ }
}

function renderReaderPDF(app, main) {
  pdfObserver?.disconnect();
  pdfObserver = null;
  readerBox = main.querySelector('#reader-canvas');
  if (!readerBox) return;
  const box = readerBox;
  const { docId, p, zoom } = app.view;
  drawPDF(docId, p, box, zoom || 1).then(() => prepareNeighbours(docId, p, box, zoom || 1));
  pdfObserver = watchSize(box, () => drawPDF(app.view.docId, app.view.p, box, app.view.zoom || 1));
}

function redrawCanvas(app) {
  if (readerBox?.isConnected) drawPDF(app.view.docId, app.view.p, readerBox, app.view.zoom || 1);
}

function openSource(app, id, p) {
  const page = sourcePage(p);
  const dialog = app.modal(`<div class="row between source-head"><h2>Documento original · Página ${num(page)}</h2>
<button type="button" class="icon-btn" data-action="close-modal" aria-label="Cerrar documento" title="Cerrar documento">${icon('close')}</button></div>
<div id="source-canvas" class="canvas-box source-canvas" role="region" aria-label="Página del documento PDF" tabindex="0">${OPENING}</div>`, true);
  const box = dialog.querySelector('#source-canvas');
  drawPDF(id, page, box, 1);
  sourceObserver?.disconnect();
  sourceObserver = watchSize(box, () => drawPDF(id, page, box, 1));
  app.dialogCleanups.push(() => {
    sourceObserver?.disconnect();
    sourceObserver = null;
  });
}

// ---- reader page ----

const KEYS_TEXT = 'Atajos de teclado: flecha izquierda o Re Pág, página anterior; flecha derecha o Av Pág, página siguiente; + y −, ampliar y reducir el zoom; 0, hoja entera; B, guardar o quitar el marcador; Escape, volver a la biblioteca.';

function reader(app) {
  const { C, S, view } = app;
  const doc = documentById(app, view.docId);
  const back = btn('Biblioteca', 'nav', 'data-page="library" aria-keyshortcuts="Escape"', 'small', 'left');
  if (!doc) {
    // Reading mode hides the sidebar, so the way back stays on screen.
    return `<section class="pdf-reader"><div class="pdf-heading">${back}</div>
${empty('Documento no disponible', 'Abre de nuevo la biblioteca.', '', 1)}</section>`;
  }
  const count = pageCountOf(doc);
  view.p = clampPage(view.p, count);
  const p = view.p;
  // The guide has no topic; it is called by its name, as on its card, not "Documento original".
  const title = doc.topic || doc.kind === 'guide' ? esc(bookName(doc, C)) : 'Documento original';
  const marked = isBookmarked(S, doc.id, p);
  const key = noteKey(doc.id, p);
  const note = typeof S.notes[key] === 'string' ? S.notes[key] : '';
  // The text area below opens with a line break because the parser drops the first one there:
  // a note that starts with an empty line keeps it.
  return `<section class="pdf-reader" aria-label="Lector de documentos" aria-describedby="reader-keys">
  <div class="pdf-heading">
    ${back}
    <div class="pdf-title"><h1><b>${title}</b></h1><span>PDF original · ${esc(contentStamp(C))}</span></div>
    ${btn(marked ? 'Guardado' : 'Marcador', 'bookmark', 'aria-keyshortcuts="B"', `small${marked ? ' on' : ''}`, 'bookmark')}
  </div>
  <div class="reader-toolbar">
    <button type="button" class="icon-btn" data-action="reader-prev" aria-label="Página anterior" title="Página anterior" aria-keyshortcuts="ArrowLeft PageUp"${p <= 1 ? ' disabled' : ''}>${icon('left')}</button>
    <label class="reader-page-label" for="reader-page">Página</label>
    <input class="input" id="reader-page" type="number" inputmode="numeric" min="1" max="${count}" value="${p}">
    <span class="reader-count">/ ${count}</span>
    <button type="button" class="icon-btn" data-action="reader-next" aria-label="Página siguiente" title="Página siguiente" aria-keyshortcuts="ArrowRight PageDown"${p >= count ? ' disabled' : ''}>${icon('right')}</button>
    <span class="spacer"></span>
    ${btn('−', 'reader-zoom-out', 'aria-label="Reducir zoom" title="Reducir zoom" aria-keyshortcuts="-"', 'small')}
    ${btn('Hoja entera', 'reader-fit', 'aria-keyshortcuts="0"', 'small')}
    ${btn('+', 'reader-zoom-in', 'aria-label="Ampliar zoom" title="Ampliar zoom" aria-keyshortcuts="+"', 'small')}
    ${btn('Pantalla completa', 'reader-fullscreen', '', 'small')}
  </div>
  <div id="reader-canvas" class="canvas-box pdf-stage" role="region" aria-label="Página del documento PDF" tabindex="0">${OPENING}</div>
  <details class="reader-notes">
    <summary>Mis notas de esta página</summary>
    <textarea class="input" data-note="${esc(key)}" placeholder="Escribe tus ideas o dudas…" aria-label="Notas de la página">
${esc(note)}</textarea>
    <small class="muted">Guardado automático</small>
  </details>
  <p id="reader-keys" hidden>${KEYS_TEXT}</p>
</section>`;
}

// A control the learner used is focused again once the reader is redrawn, so the keyboard
// stays where it was.
let refocus = null;

function readerAfter(app, main) {
  renderReaderPDF(app, main);
  const selector = refocus;
  refocus = null;
  if (!selector) return;
  const el = main.querySelector(selector);
  if (el && !el.disabled) el.focus();
  else main.querySelector('#reader-canvas')?.focus();
}

function turnTo(app, p, focus) {
  const doc = documentById(app, app.view.docId);
  if (!doc) return;
  const next = clampPage(p, pageCountOf(doc));
  refocus = focus;
  app.view.p = next;
  rememberPage(app);
  app.render();
}

const readerControls = {
  prev: (app, focus) => {
    if (app.view.p > 1) turnTo(app, app.view.p - 1, focus);
  },
  next: (app, focus) => {
    const doc = documentById(app, app.view.docId);
    if (doc && app.view.p < pageCountOf(doc)) turnTo(app, app.view.p + 1, focus);
  },
  'zoom-in': (app) => {
    app.view.zoom = zoomIn(app.view.zoom);
    redrawCanvas(app);
  },
  'zoom-out': (app) => {
    app.view.zoom = zoomOut(app.view.zoom);
    redrawCanvas(app);
  },
  fit: (app) => {
    app.view.zoom = 1;
    redrawCanvas(app);
  },
  bookmark: (app, focus) => {
    const { S, view } = app;
    if (!documentById(app, view.docId)) return;
    toggleBookmark(S, view.docId, view.p);
    app.save();
    refocus = focus;
    app.render();
  },
  back: (app) => app.navigate('library'),
};

function readerKeys(event, app) {
  if (event.target?.closest?.('input, textarea, select, [contenteditable]')) return;
  const command = readerCommand(event);
  if (!command) return;
  if (command === 'back' && app.isFullscreen()) return;
  event.preventDefault();
  // The key may come from a control that the redraw replaces: its twin gets the focus.
  const from = event.target;
  const focus = from?.dataset?.action ? `[data-action="${from.dataset.action}"]` : from?.id === 'reader-canvas' ? '#reader-canvas' : null;
  readerControls[command](app, focus);
}

// ---- tables ----

export const pages = {
  library: { render: library },
  reader: { render: reader, active: 'library', reading: true, after: readerAfter },
};

const opening = (el, app) => openReader(app, el.dataset.doc, el.dataset.page);

export const actions = {
  'read-doc': opening,
  'topic-theory': (el, app) => {
    const found = topicPage(app.C, el.dataset.topic);
    if (found) openReader(app, found.docId, found.page);
    else app.toast(NO_MANUAL);
  },
  'open-manual': (el, app) => {
    const manual = firstOfKind(app.C, 'manual');
    if (manual) openReader(app, manual.id);
    else app.toast(NO_MANUAL);
  },
  'open-guide': (el, app) => {
    const guide = firstOfKind(app.C, 'guide');
    if (guide) {
      openReader(app, guide.id);
      return;
    }
    app.modal(`<h2>Guía de estudio</h2><p>Lee el manual del tema, practica un test y revisa sus explicaciones al terminar. Después desarrolla un caso práctico y compara tu razonamiento con la solución. Guarda tus notas y exporta tu progreso con regularidad.</p><div class="modal-actions">${btn('Cerrar', 'close-modal')}</div>`);
  },
  'reader-prev': (el, app) => readerControls.prev(app, '[data-action="reader-prev"]'),
  'reader-next': (el, app) => readerControls.next(app, '[data-action="reader-next"]'),
  'reader-zoom-in': (el, app) => readerControls['zoom-in'](app),
  'reader-zoom-out': (el, app) => readerControls['zoom-out'](app),
  'reader-fit': (el, app) => readerControls.fit(app),
  'reader-fullscreen': (el, app) => app.toggleFullscreen(el.ownerDocument.documentElement),
  bookmark: (el, app) => readerControls.bookmark(app, '[data-action="bookmark"]'),
  source: (el, app) => openSource(app, el.dataset.doc, el.dataset.page),
};

export const forms = {
  'library-search': (form, app) => {
    app.view.query = form.querySelector('#library-query').value;
    app.redraw('library-results', libraryResults(app));
  },
};

export const inputs = {
  '[data-note]': (el, app) => {
    app.S.notes[el.dataset.note] = el.value;
    app.scheduleSave();
  },
};

export const changes = {
  '#reader-page': (el, app) => turnTo(app, el.value, '#reader-page'),
};

export const keys = { reader: readerKeys };
