// A host killed outright while it saves: whatever moment the kill lands on, progress.json holds
// one whole record that was sent (the old one or the new one), and the next start serves it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, tempDir } from '../support/host.mjs';
import { sharedWebTree, apiJson } from './fixture.mjs';

const ROUNDS = 15;
const PAD = 3 * 1024 * 1024;

// Records alternate between two large fillers so that a torn write could not pass for a whole one.
function recordFor(round, seq) {
  const fill = seq % 2 ? 'a' : 'b';
  return { schema: 1, attempts: [{ id: `r${round}-${seq}`, questions: [seq] }], profile: { round, seq }, pad: fill.repeat(PAD + seq) };
}

function assertSent(text, sent, label) {
  let parsed;
  assert.doesNotThrow(() => { parsed = JSON.parse(text); }, `${label}: progress.json is not whole JSON`);
  const key = `${parsed.profile?.round}/${parsed.profile?.seq}`;
  assert.ok(sent.has(key), `${label}: ${key} was never sent`);
  assert.deepEqual(parsed, sent.get(key), `${label}: ${key} differs from what was sent`);
  return key;
}

test('SIGKILL during saves leaves progress.json whole: the old record or the new one', async (t) => {
  const dataDir = tempDir('lumetra-crash-');
  t.after(() => rmSync(dataDir, { recursive: true, force: true }));
  const sent = new Map();
  let confirmed = null; // the last record whose save was answered {"ok":true}
  let kept = 0;
  let current = null;
  t.after(() => { if (current && current.proc.exitCode === null && current.proc.signalCode === null) current.proc.kill('SIGKILL'); });
  for (let round = 0; round < ROUNDS; round++) {
    const host = await startHost({ dataDir, webDir: sharedWebTree().dir });
    current = host;
    host.port = Number(new URL(host.url).port);
    // The record that survived the last kill is what the new instance serves.
    const now = await apiJson(host, 'GET', '/api/state');
    assert.equal(now.status, 200, `round ${round}: ${now.text}`);
    if (existsSync(join(dataDir, 'progress.json'))) {
      const key = assertSent(readFileSync(join(dataDir, 'progress.json'), 'utf8'), sent, `round ${round}`);
      assert.deepEqual(now.json, sent.get(key));
    }
    let seq = 0;
    let stop = false;
    const saves = (async () => {
      while (!stop) {
        const record = recordFor(round, seq);
        sent.set(`${round}/${seq}`, record);
        seq += 1;
        try {
          const res = await apiJson(host, 'PUT', '/api/state', record);
          if (res.status === 200) confirmed = `${round}/${seq - 1}`;
        } catch {
          return; // the connection died with the process
        }
      }
    })();
    // Let a few saves complete in some rounds and strike mid-way in others.
    await new Promise((r) => setTimeout(r, 30 + Math.floor(Math.random() * 400)));
    host.proc.kill('SIGKILL');
    stop = true;
    const end = await host.exited;
    assert.equal(end.signal, 'SIGKILL');
    await saves;
    if (existsSync(join(dataDir, 'progress.json'))) {
      const key = assertSent(readFileSync(join(dataDir, 'progress.json'), 'utf8'), sent, `after round ${round}`);
      // A save that was answered is never lost: what is on disk is that record or a later one.
      if (confirmed) {
        const [cr, cs] = confirmed.split('/').map(Number);
        const [kr, ks] = key.split('/').map(Number);
        assert.ok(kr > cr || (kr === cr && ks >= cs), `confirmed ${confirmed} but found ${key}`);
      }
      kept += 1;
    }
  }
  assert.ok(kept > 0, 'no round got as far as a save');
});
