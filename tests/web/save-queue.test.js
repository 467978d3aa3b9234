import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SaveQueue, SAVED, SAVING, FAILED, RETRY_DELAYS, TYPING_DELAY } from '../../web/save-queue.js';

// A clock the test moves by hand.
function fakeTimers() {
  let now = 0;
  let next = 1;
  const pending = new Map();
  return {
    setTimeout: (fn, ms) => { pending.set(next, { at: now + ms, fn }); return next++; },
    clearTimeout: (id) => pending.delete(id),
    async run(ms) {
      const until = now + ms;
      for (;;) {
        const due = [...pending].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        pending.delete(due[0]);
        now = due[1].at;
        due[1].fn();
        await settle();
      }
      now = until;
    },
  };
}
const settle = () => new Promise((r) => setImmediate(r));

// A queue whose record is `state.value` and whose writes the test answers one by one.
function harness() {
  const state = { value: 0 };
  const sent = [];
  const writes = [];
  const failures = [];
  const conflicts = [];
  let inFlight = 0;
  let overlap = false;
  const timers = fakeTimers();
  const queue = new SaveQueue({
    snapshot: () => state.value,
    send: (body) => {
      sent.push(body);
      inFlight += 1;
      if (inFlight > 1) overlap = true;
      return new Promise((resolve, reject) => {
        writes.push({
          ok: () => { inFlight -= 1; resolve(); },
          fail: (message, conflict = false) => {
            inFlight -= 1;
            reject(Object.assign(new Error(message), conflict ? { conflict: true } : {}));
          },
        });
      });
    },
    failed: (err) => failures.push(err.message),
    conflict: (err) => conflicts.push(err.message),
    timers,
  });
  const change = (v) => { state.value = v; return queue.save(); };
  return { queue, state, sent, writes, failures, conflicts, timers, change, overlap: () => overlap };
}

test('writes go one at a time in order, and a newer snapshot replaces the one waiting', async () => {
  const h = harness();
  const first = h.change(1);
  const second = h.change(2);
  const third = h.change(3);
  assert.equal(second, third, 'whoever waited for the replaced snapshot waits for its replacement');
  assert.deepEqual(h.sent, [1]);
  assert.equal(h.queue.label, SAVING);
  h.writes[0].ok();
  await first;
  await settle();
  assert.deepEqual(h.sent, [1, 3]);
  assert.equal(h.queue.label, SAVING);
  h.writes[1].ok();
  await third;
  await settle();
  assert.deepEqual(h.sent, [1, 3]);
  assert.equal(h.overlap(), false);
  assert.equal(h.queue.label, SAVED);
  assert.equal(h.queue.unsaved, false);
  await h.queue.flush();
});

test('a failed write stays visible until a later write succeeds, and is retried after a delay', async () => {
  const h = harness();
  const failed = h.change(1);
  h.writes[0].fail('Disco lleno');
  await assert.rejects(failed, /Disco lleno/);
  await settle();
  assert.equal(h.queue.label, FAILED);
  assert.equal(h.queue.unsaved, true, 'the leave-page guard keeps warning');
  assert.deepEqual(h.failures, ['Disco lleno']);
  await assert.rejects(h.queue.flush(), /Disco lleno/);

  // The latest record is sent again after the first delay; the same failure is not announced twice.
  await h.timers.run(RETRY_DELAYS[0] - 1);
  assert.equal(h.sent.length, 1);
  h.state.value = 2;
  await h.timers.run(1);
  assert.deepEqual(h.sent, [1, 2]);
  assert.equal(h.queue.label, FAILED, 'a write in flight after a failure is not yet a success');
  h.writes[1].fail('Disco lleno');
  await settle();
  assert.deepEqual(h.failures, ['Disco lleno']);

  // The next change retries at once, and its success clears everything.
  const next = h.change(3);
  assert.deepEqual(h.sent, [1, 2, 3]);
  h.writes[2].ok();
  await next;
  await settle();
  assert.equal(h.queue.label, SAVED);
  assert.equal(h.queue.unsaved, false);
  await h.timers.run(RETRY_DELAYS.at(-1) * 2);
  assert.deepEqual(h.sent, [1, 2, 3], 'no retry is left once stored');
  await h.queue.flush();
});

test('typing is written once, 220 ms after the last key; navigation sends it at once', async () => {
  const h = harness();
  h.state.value = 'a';
  h.queue.schedule();
  h.state.value = 'ab';
  h.queue.schedule();
  assert.equal(h.queue.label, SAVING);
  assert.equal(h.queue.unsaved, true);
  await h.timers.run(TYPING_DELAY - 1);
  assert.deepEqual(h.sent, []);
  await h.timers.run(1);
  assert.deepEqual(h.sent, ['ab']);
  h.writes[0].ok();
  await settle();
  h.state.value = 'abc';
  h.queue.schedule();
  h.queue.sendScheduled();
  assert.deepEqual(h.sent, ['ab', 'abc']);
  const flushed = h.queue.flush();
  h.writes[1].ok();
  await flushed;
});

test('a refusal because another window saved first holds the queue until the record is reloaded', async () => {
  const h = harness();
  const first = h.change(1);
  const waiting = h.change(2);
  h.writes[0].fail('El progreso ha cambiado en otra ventana', true);
  await assert.rejects(first);
  await assert.rejects(waiting);
  await settle();
  assert.deepEqual(h.conflicts, ['El progreso ha cambiado en otra ventana']);
  assert.deepEqual(h.failures, [], 'not an error to retry');
  assert.deepEqual(h.sent, [1], 'what waited came from the outdated record too');
  await h.change(3);
  assert.deepEqual(h.sent, [1]);
  h.queue.reset();
  assert.equal(h.queue.label, SAVED);
  assert.equal(h.queue.unsaved, false);
  const after = h.change(4);
  assert.deepEqual(h.sent, [1, 4]);
  h.writes[1].ok();
  await after;
});

test('a paused window sends nothing', async () => {
  const h = harness();
  h.queue.pause();
  await h.change(1);
  h.queue.schedule();
  await h.timers.run(1000);
  assert.deepEqual(h.sent, []);
  assert.equal(h.queue.unsaved, false);
});
