// The shipped retired list must be exactly what the retired-edition script gives, and it must
// never name a document that the program itself ships (the host would then refuse to start).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const committedList = JSON.parse(readFileSync(join(root, 'web', 'retired-documents.json'), 'utf8'));
const fixtures = join(root, 'tests', 'fixtures', 'retired');
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

test('the shipped list holds 98 unique, well-formed ids in order', () => {
  assert.equal(committedList.length, 98);
  assert.equal(new Set(committedList).size, 98);
  for (const id of committedList) assert.match(id, /^[a-f0-9]{24}$/);
  assert.deepEqual(committedList, [...committedList].sort());
});

test('a fresh run of the script gives the committed list and the committed PDFs', () => {
  const out = mkdtempSync(join(tmpdir(), 'lumetra-retired-'));
  try {
    const pdfDir = join(out, 'pdf');
    const listFile = join(out, 'retired-documents.json');
    const run = spawnSync(process.execPath, [join(root, 'material', 'retired', 'build.mjs'), '--pdf-dir', pdfDir, '--list', listFile], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const list = JSON.parse(readFileSync(listFile, 'utf8'));
    assert.deepEqual(list, committedList);
    const names = readdirSync(pdfDir).sort();
    assert.deepEqual(names, committedList.map((id) => `${id}.pdf`));
    assert.deepEqual(readdirSync(fixtures).sort(), names);
    for (const name of names) {
      const bytes = readFileSync(join(pdfDir, name));
      // The id is the document's content hash, and the fixture is the same file.
      assert.equal(sha(bytes).slice(0, 24), name.slice(0, 24), name);
      assert.ok(bytes.subarray(0, 5).equals(Buffer.from('%PDF-')), name);
      assert.ok(bytes.equals(readFileSync(join(fixtures, name))), `${name} differs from the fixture`);
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});

test('no shipped document is retired', () => {
  const retired = new Set(committedList);
  const catalog = join(root, 'web', 'catalog.json');
  const docs = join(root, 'web', 'docs');
  const shippedIds = [];
  if (existsSync(catalog)) {
    for (const doc of JSON.parse(readFileSync(catalog, 'utf8')).documents) shippedIds.push(doc.id);
  }
  if (existsSync(docs)) {
    for (const name of readdirSync(docs)) if (name.endsWith('.pdf')) shippedIds.push(name.slice(0, -4));
  }
  assert.ok(shippedIds.length > 0, 'the shipped material was not found');
  for (const id of shippedIds) assert.ok(!retired.has(id), `shipped document ${id} is in the retired list`);
});
