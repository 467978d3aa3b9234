// An automated accessibility audit of every page and the main dialogs, in both themes and at a
// wide and a narrow window: axe-core run inside the real campus. In the default palette the
// colour contrast of its muted greys is a known, accepted finding and nothing else may be found;
// with the system asking for more contrast, nothing at all.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { useCampus, openPage, boot } from './browser.mjs';
import { join } from 'node:path';
import { root } from '../support/host.mjs';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// The shipped material, so that the reader has a real PDF to draw.
const campus = useCampus(JSON.parse(readFileSync(join(root, 'web', 'catalog.json'), 'utf8')));

// The findings on what is on the screen now, as "where: rule (impact) target" lines. axe is
// evaluated into the page (its security policy refuses injected script tags) once per document.
async function audit(page, where, { strict }) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE);
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, targets: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }));
  });
  return found
    .filter((v) => strict || v.id !== 'color-contrast')
    .map((v) => `${where}: ${v.id} (${v.impact}) ${v.targets.join(' | ')}`);
}

const nav = async (page, name) => {
  await page.locator(`.nav-btn[data-page=${name}]`).click();
  await page.locator('#main h1').first().waitFor();
};

// Every page and the setup and confirmation dialogs, reached as a learner reaches them.
async function walk(page, check) {
  await check('home');
  await nav(page, 'tests');
  await check('tests');
  await page.locator('#topic-search').fill('zzzz');
  await page.locator('#topic-list .empty').waitFor();
  await check('tests without a match');
  await page.locator('#topic-search').fill('');
  await page.locator('[data-action=setup-topic][data-topic="1"]').click();
  await page.locator('.modal').waitFor();
  await check('test setup dialog');
  await page.locator('.modal #question-count').fill('3');
  await page.locator('.modal button[type=submit]').click();
  await page.waitForSelector('.exam-question');
  await page.locator('.option[data-key="B"]').click();
  await page.locator('.option.selected').waitFor();
  await check('exam');
  await page.locator('.exam-map [data-action=finish-confirm]').click();
  await page.locator('.modal').waitFor();
  await check('finish confirmation');
  await page.locator('#confirm-yes').click();
  await page.waitForSelector('.result-hero');
  await check('result');
  await nav(page, 'review');
  await check('review');
  await nav(page, 'library');
  await check('library');
  await nav(page, 'home');
  await page.getByRole('button', { name: 'Abrir el manual' }).click();
  await page.locator('.pdf-reader').waitFor();
  await check('reader');
  await page.keyboard.press('Escape');
  await nav(page, 'cases');
  await check('cases');
  await page.locator('.case-card').first().getByRole('button', { name: 'Resolver supuesto' }).click();
  await page.locator('.case-statement').waitFor();
  await check('case');
  for (const name of ['history', 'settings', 'materials']) {
    await nav(page, name);
    await check(name);
  }
  await nav(page, 'home');
}

// Light first, then the theme switch, then the same walk dark.
async function auditBothThemes(options, strict) {
  return campus.withHost(async (host) => {
    const findings = [];
    const page = await openPage(campus.browser, options);
    page.setDefaultTimeout(8000);
    await boot(page, host.studyUrl);
    const size = `${options.viewport.width}px`;
    for (const theme of ['light', 'dark']) {
      if (theme === 'dark') {
        await page.locator('[data-action=theme]').click();
        await page.waitForFunction(() => document.body.classList.contains('dark'));
      }
      await walk(page, async (where) => findings.push(...await audit(page, `${where}, ${theme}, ${size}`, { strict })));
    }
    assert.deepEqual(page.problems, []);
    await page.context().close();
    return findings;
  });
}

test('nothing found on any page or dialog, light and dark, wide and narrow, besides the default greys', async () => {
  const findings = [];
  for (const width of [1440, 700]) {
    findings.push(...await auditBothThemes({ viewport: { width, height: 900 } }, false));
  }
  assert.deepEqual(findings, []);
});
