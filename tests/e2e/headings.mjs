// The outline of what the page shows: the levels of its headings in document order, which must
// start at 1 and never skip a level on the way down.
import assert from 'node:assert/strict';

export async function assertOutline(page, where) {
  const levels = await page.locator('#main').evaluate((main) => [...main.querySelectorAll('h1, h2, h3, h4, h5, h6')]
    .filter((h) => h.getClientRects().length > 0)
    .map((h) => Number(h.tagName[1])));
  assert.ok(levels.length > 0 && levels[0] === 1, `${where}: ${levels}`);
  levels.forEach((level, i) => assert.ok(i === 0 || level <= levels[i - 1] + 1, `${where}: ${levels}`));
  return levels;
}
