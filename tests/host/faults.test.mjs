// The host when the disk refuses a write: a full file system, a read-only data directory and a
// progress.json that is a folder. Each save or update that cannot be stored is answered with a
// Spanish sentence naming what was not stored, the previous files stay byte for byte, no
// temporary file is left behind, and the host goes on serving.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, rmSync, chmodSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempDir } from '../support/host.mjs';
import {
  SHIPPED_IDS, hostFor, apiJson, alive, readData, dataPath, dataExists, recordOfSize, contentPackage,
  pdf, docIdOf, fileEntry, updateBody, request,
} from './fixture.mjs';

const NOT_SAVED = 'No se ha podido guardar el progreso: ';
const NOT_INSTALLED = 'No se ha podido instalar el material: ';
const isRoot = process.getuid?.() === 0;

const temporaries = (dir) => [dir, join(dir, 'content'), join(dir, 'content', 'docs')]
  .flatMap((d) => readdirSync(d).filter((n) => n.startsWith('.write-')));

// A small tmpfs of its own, unmounted when the test ends; null where mounting is not allowed.
function smallDisk(t, size) {
  if (!isRoot) return null;
  const dir = tempDir('lumetra-disk-');
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${size},mode=0700`, 'tmpfs', dir], { stdio: 'pipe' });
  } catch {
    rmSync(dir, { recursive: true, force: true });
    return null;
  }
  t.after(() => {
    execFileSync('umount', ['-l', dir]);
    rmSync(dir, { recursive: true, force: true });
  });
  return dir;
}

const put = (host, text) => apiJson(host, 'PUT', '/api/state', text);
const update = (host, bytes, edition) => apiJson(host, 'POST', '/api/content',
  updateBody(JSON.stringify(contentPackage([SHIPPED_IDS[0], docIdOf(bytes)], { edition })), [fileEntry(bytes)]));

// After a refused write: the sentence, the old files as they were, no temporary, still serving.
async function assertKept(host, res, prefix, files) {
  assert.equal(res.status, 500, res.text);
  assert.ok(res.json?.error?.startsWith(prefix), res.text);
  for (const [name, bytes] of Object.entries(files)) {
    assert.ok(readData(host, ...name.split('/')).equals(bytes), `${name} changed`);
  }
  assert.deepEqual(temporaries(host.dataDir), []);
  assert.ok(await alive(host));
  const state = await apiJson(host, 'GET', '/api/state');
  if (files['progress.json']) assert.ok(state.body.equals(files['progress.json']));
}

test('a full disk refuses the save and the update whole and keeps the stored ones', async (t) => {
  const disk = smallDisk(t, '4m');
  if (!disk) return t.skip('mounting a small tmpfs needs root');
  const host = await hostFor(t, { dataDir: join(disk, 'datos') });
  const small = recordOfSize(200 * 1024, 'a');
  assert.equal((await put(host, small)).status, 200);
  const first = pdf('disco uno', 512 * 1024);
  assert.equal((await update(host, first, 'Primera')).status, 200);
  const kept = {
    'progress.json': readData(host, 'progress.json'),
    'content/current.json': readData(host, 'content', 'current.json'),
    [`content/docs/${docIdOf(first)}.pdf`]: first,
  };

  await assertKept(host, await put(host, recordOfSize(5 * 1024 * 1024, 'b')), NOT_SAVED, kept);
  const big = pdf('disco dos', 5 * 1024 * 1024);
  await assertKept(host, await update(host, big, 'Segunda'), NOT_INSTALLED, kept);
  assert.ok(!dataExists(host, 'content', 'docs', `${docIdOf(big)}.pdf`));

  // Once there is room again, saving works without a restart.
  const next = recordOfSize(100 * 1024, 'c');
  assert.equal((await put(host, next)).status, 200);
  assert.equal(readData(host, 'progress.json').toString(), next);
});

test('a read-only data directory refuses saves and keeps serving what it holds', async (t) => {
  const dataDir = tempDir();
  const host = await hostFor(t, { dataDir });
  const record = recordOfSize(10 * 1024, 'a');
  assert.equal((await put(host, record)).status, 200);
  const kept = { 'progress.json': Buffer.from(record) };
  if (isRoot) {
    // Root writes through permission bits, so the folder is covered by a read-only view of
    // itself; the host's log, opened before, stays writable underneath.
    try {
      execFileSync('mount', ['--bind', dataDir, dataDir], { stdio: 'pipe' });
    } catch {
      rmSync(dataDir, { recursive: true, force: true });
      return t.skip('as root a read-only folder needs a bind mount, and this system allows none');
    }
    t.after(() => { execFileSync('umount', ['-l', dataDir]); rmSync(dataDir, { recursive: true, force: true }); });
    execFileSync('mount', ['-o', 'remount,bind,ro', dataDir]);
  } else {
    const folders = [dataDir, dataPath(host, 'content'), dataPath(host, 'content', 'docs')];
    for (const f of folders) chmodSync(f, 0o500);
    t.after(() => { for (const f of folders) chmodSync(f, 0o700); rmSync(dataDir, { recursive: true, force: true }); });
  }

  await assertKept(host, await put(host, recordOfSize(20 * 1024, 'b')), NOT_SAVED, kept);
  await assertKept(host, await update(host, pdf('solo lectura'), 'Nueva'), NOT_INSTALLED, kept);
  const doc = await request(host, { path: `/docs/${SHIPPED_IDS[0]}.pdf` });
  assert.equal(doc.status, 200);
  const content = await apiJson(host, 'GET', '/api/content');
  assert.equal(content.status, 200);
});

test('a progress.json that became a folder refuses the save and leaves folder and backup alone', async (t) => {
  const host = await hostFor(t);
  const older = recordOfSize(1024, 'a');
  const newer = recordOfSize(1024, 'b');
  assert.equal((await put(host, older)).status, 200);
  assert.equal((await put(host, newer)).status, 200);
  rmSync(dataPath(host, 'progress.json'));
  mkdirSync(dataPath(host, 'progress.json'));
  writeFileSync(dataPath(host, 'progress.json', 'dentro.txt'), 'x');

  await assertKept(host, await put(host, recordOfSize(1024, 'c')), NOT_SAVED, {
    'progress.json.bak': Buffer.from(older), 'progress.json/dentro.txt': Buffer.from('x'),
  });
  // Nothing readable stands at the name, which is not the same as no record at all.
  const state = await apiJson(host, 'GET', '/api/state');
  assert.equal(state.status, 500);
  assert.equal((await apiJson(host, 'GET', '/api/content')).status, 200);
});
