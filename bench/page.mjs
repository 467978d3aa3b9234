// What the benchmarks that drive the campus page share: opening it, and yardsticks taken inside it.

// One JSON.stringify of the campus's content ('C') or record ('S') in the page, median of five:
// what a page that serialised its data on every draw would pay.
export function stringifyInPage(page, member) {
  return page.evaluate(async (member) => {
    const app = await import('/app.js');
    const times = [];
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      JSON.stringify(app[member]);
      times.push(performance.now() - t0);
    }
    return times.sort((a, b) => a - b)[2];
  }, member);
}

// The campus in a new window of `browser`, booted; the page's uncaught errors and console errors
// are kept in `problems` for the benchmark to print at its end.
export async function openCampus(browser, host) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  await page.goto(host.studyUrl);
  await page.waitForSelector('.shell');
  return { context, page, problems };
}
