// Yardsticks taken inside the campus page that a benchmark drives.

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
