// The save queue of the progress record: one write at a time, in order, and at most one write
// waiting. A newer snapshot replaces a waiting one that has not been sent (the host would end
// with the same record, after more work). Whoever waits for a replaced snapshot waits for the
// write that replaced it, and sees its failure.
//
// A failed write is never reported as saved: the state stays "failed" until a later write
// succeeds, the latest record is sent again after a short delay (and with the next change), and
// `unsaved` stays true, so the window can warn before it is closed.
//
// No DOM here: the core gives the snapshot, the transport and what to do with the news.

export const SAVED = 'Guardado en este equipo';
export const SAVING = 'Guardando…';
export const FAILED = 'Error al guardar';
export const NOT_SAVED = 'No se ha podido guardar.';

// Delays before the record is sent again after a failed write, growing while failures go on.
export const RETRY_DELAYS = [3000, 6000, 15000, 30000, 60000];
export const TYPING_DELAY = 220;

export class SaveQueue {
  // snapshot(): the body of the record as it is now.
  // send(body): a promise that settles with the write; an error with `conflict` set means the
  //   host holds a newer record than the one this window started from.
  // changed(): the label or `unsaved` may have changed.
  // failed(error): a write failed (called once per run of failures, and when the reason changes).
  // conflict(error): the host refused the write because another window saved first.
  constructor({ snapshot, send, changed = () => {}, failed = () => {}, conflict = () => {}, timers = globalThis }) {
    Object.assign(this, { snapshot, send, changed, failed, conflict, timers });
    this.generation = 0;   // changes announced through save()
    this.stored = 0;       // the newest generation the host holds
    this.inFlight = null;  // { generation, promise }
    this.waiting = null;   // { body, generation, promise, resolve, reject }
    this.scheduled = null;
    this.retryTimer = null;
    this.failures = 0;
    this.error = null;     // the last failure, until a write succeeds
    this.paused = false;
  }

  get busy() { return !!(this.scheduled || this.inFlight || this.waiting); }
  get unsaved() { return this.busy || this.stored < this.generation; }
  get label() {
    if (this.error) return FAILED;
    return this.busy ? SAVING : SAVED;
  }

  // Queues a write of the record as it is now; the promise settles with the write that carries it.
  save() {
    if (this.paused) return Promise.resolve();
    this.clearRetry();
    const body = this.snapshot();
    this.generation += 1;
    if (this.waiting) {
      this.waiting.body = body;
      this.waiting.generation = this.generation;
    } else {
      let resolve;
      let reject;
      const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
      // Callers that do not wait still get the news through `failed`.
      promise.catch(() => {});
      this.waiting = { body, generation: this.generation, promise, resolve, reject };
    }
    const { promise } = this.waiting;
    this.pump();
    this.changed();
    return promise;
  }

  // A write 220 ms from now, replacing one scheduled before (typing).
  schedule() {
    if (this.paused) return;
    if (this.scheduled) this.timers.clearTimeout(this.scheduled);
    this.scheduled = this.timers.setTimeout(() => {
      this.scheduled = null;
      this.save();
    }, TYPING_DELAY);
    this.changed();
  }

  // Sends a scheduled write now, without waiting for it.
  sendScheduled() {
    if (!this.scheduled) return;
    this.timers.clearTimeout(this.scheduled);
    this.scheduled = null;
    this.save();
  }

  // Settles when nothing is scheduled, waiting or in flight; fails when the latest record is
  // not stored.
  async flush() {
    this.sendScheduled();
    while (this.inFlight || this.waiting) {
      await (this.waiting || this.inFlight).promise.catch(() => {});
    }
    if (this.stored < this.generation) throw this.error || new Error(NOT_SAVED);
  }

  // Stops writing (another window edits now). Nothing is sent until reset().
  pause() {
    this.paused = true;
    this.drop();
    this.changed();
  }

  // The record was loaded again from the host: nothing of this window is pending any more.
  // A waiting write would carry the old record and is dropped.
  reset() {
    this.drop();
    this.stored = this.generation;
    this.error = null;
    this.failures = 0;
    this.paused = false;
    this.changed();
  }

  // Forgets every write not yet sent: scheduled, waiting or due for a retry.
  drop() {
    this.clearRetry();
    if (this.scheduled) this.timers.clearTimeout(this.scheduled);
    this.scheduled = null;
    if (this.waiting) {
      this.waiting.reject(new Error(NOT_SAVED));
      this.waiting = null;
    }
  }

  clearRetry() {
    if (this.retryTimer) this.timers.clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  async pump() {
    if (this.inFlight || !this.waiting || this.paused) return;
    const job = this.waiting;
    this.waiting = null;
    this.inFlight = job;
    try {
      await this.send(job.body);
      this.stored = Math.max(this.stored, job.generation);
      this.error = null;
      this.failures = 0;
      job.resolve();
    } catch (err) {
      const error = err instanceof Error ? err : new Error(NOT_SAVED);
      if (!error.message) error.message = NOT_SAVED;
      job.reject(error);
      if (error.conflict) {
        // Whatever waits was made from the same outdated record: hold everything until the
        // core has loaded the stored one and calls reset().
        this.paused = true;
        if (this.waiting) {
          this.waiting.reject(error);
          this.waiting = null;
        }
        this.conflict(error);
      } else {
        if (!this.error || this.error.message !== error.message) this.failed(error);
        this.error = error;
        this.retryLater();
      }
    } finally {
      this.inFlight = null;
      this.pump();
      this.changed();
    }
  }

  retryLater() {
    if (this.paused || this.waiting) return;
    const delay = RETRY_DELAYS[Math.min(this.failures, RETRY_DELAYS.length - 1)];
    this.failures += 1;
    this.clearRetry();
    this.retryTimer = this.timers.setTimeout(() => {
      this.retryTimer = null;
      if (this.stored < this.generation) this.save();
    }, delay);
  }
}
