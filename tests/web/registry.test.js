import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { mergeModules, matching } from '../../web/registry.js';
import { PAGE_MODULES } from '../../web/pages/index.js';

test('tables merge in order, and a name defined twice stops the load with both owners named', () => {
  const a = { pages: { home: { render: () => 'a' } }, actions: { nav: () => 1 }, tick: () => {} };
  const b = { actions: { answer: () => 2 }, inputs: { '#x': () => 3 }, booted: () => {} };
  const merged = mergeModules([{ name: 'app.js', module: a }, { name: 'pages/b.js', module: b }]);
  assert.deepEqual(Object.keys(merged.actions), ['nav', 'answer']);
  assert.equal(merged.hooks.tick.length, 1);
  assert.equal(merged.hooks.booted.length, 1);
  for (const [table, value, word] of [
    ['actions', () => 0, 'la acción «nav» está definida'],
    ['pages', { render: () => '' }, 'la página «home» está definida'],
  ]) {
    const key = Object.keys(a[table])[0];
    const clash = { [table]: { [key]: value } };
    assert.throws(
      () => mergeModules([{ name: 'app.js', module: a }, { name: 'pages/b.js', module: b }, { name: 'pages/c.js', module: clash }]),
      { message: `El campus no puede arrancar: ${word} en app.js y en pages/c.js.` },
    );
  }
  const el = { matches: (s) => s === '[data-note]' };
  assert.equal(matching({ '#topic-search': 1, '[data-note]': 2 }, el), 2);
  assert.equal(matching({ '#topic-search': 1 }, el), null);
});

test('the shipped page modules load without the core and merge without a clash', async () => {
  const entries = [];
  for (const name of PAGE_MODULES) {
    const path = new URL(`../../web/pages/${name}.js`, import.meta.url);
    // A page that imported the core would put it back in a circle with the pages it loads.
    const imports = [...readFileSync(path, 'utf8').matchAll(/^import[^;]*?from '([^']+)'/gms)].map((m) => m[1]);
    assert.ok(!imports.some((p) => /(^|\/)app\.js$/.test(p)), `${name}.js imports the core`);
    entries.push({ name, module: await import(path) });
  }
  const merged = mergeModules(entries);
  for (const page of ['home', 'tests', 'exam', 'result', 'review', 'cases', 'case', 'library', 'reader', 'materials', 'history', 'settings']) {
    assert.equal(typeof merged.pages[page]?.render, 'function', page);
  }
  assert.equal(merged.pages.exam.active, 'tests');
  assert.equal(merged.pages.reader.active, 'library');
});
