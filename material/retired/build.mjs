// Renders the documents of the 2025 edition, which the 2026 material replaced and which must
// never be activated again, and writes their ids as the shipped retired list.
//
//   node material/retired/build.mjs [--pdf-dir tests/fixtures/retired] [--list web/retired-documents.json]
//
// The 2025 edition covered topics 1 to 33 with a test, a manual and a practical-cases document
// each, except topic 18 (the organisation of the tax agency), which had no cases: 98 documents.
// Only their ids ship with the program; the PDFs are kept as test fixtures, so that tests can
// offer the host a genuinely retired document. The output is byte-identical from run to run.
import PDFDocument from 'pdfkit';
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { topicNames } from '../../web/importer.js';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const FONT_BOLD = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';
// The 2025 edition's own date, fixed so that every run gives the same bytes.
const STAMP = new Date('2025-09-30T00:00:00.000Z');
const TOPICS = 33;
const WITHOUT_CASES = new Set([18]);

const KINDS = [
  { kind: 'test', label: 'Test de autoevaluación' },
  { kind: 'manual', label: 'Manual' },
  { kind: 'cases', label: 'Casos prácticos' },
];

export function retiredDocuments() {
  const list = [];
  for (let topic = 1; topic <= TOPICS; topic++) {
    for (const { kind, label } of KINDS) {
      if (kind === 'cases' && WITHOUT_CASES.has(topic)) continue;
      list.push({ topic, kind, label, title: topicNames[topic - 1] });
    }
  }
  return list;
}

function render({ topic, label, title }) {
  return new Promise((resolvePdf, reject) => {
    const pdf = new PDFDocument({
      size: 'A4',
      margins: { top: 80, bottom: 80, left: 72, right: 72 },
      info: {
        Title: `Tema ${topic} · ${label} · edición 2025`,
        Author: 'Kovesta',
        Creator: 'Kovesta',
        Producer: 'Kovesta',
        CreationDate: STAMP,
        ModDate: STAMP,
      },
    });
    const chunks = [];
    pdf.on('data', (chunk) => chunks.push(chunk));
    pdf.on('end', () => resolvePdf(Buffer.concat(chunks)));
    pdf.on('error', reject);
    pdf.registerFont('sans', FONT);
    pdf.registerFont('sans-bold', FONT_BOLD);
    pdf.font('sans-bold').fontSize(18).fillColor('#0f2f3a').text(`Tema ${topic} · edición 2025`);
    pdf.moveDown(0.4);
    pdf.font('sans').fontSize(13).fillColor('#1f8a82').text(`${label} — ${title}`);
    pdf.moveDown(1.2);
    pdf.fontSize(10.5).fillColor('#172c36').text(
      'Este documento pertenece a la edición 2025 del material de preparación, ' +
        'sustituida por la edición de 15/10/2026. Se conserva solo para comprobar que el ' +
        'campus no vuelve a activarlo.',
      { align: 'justify' },
    );
    pdf.end();
  });
}

export const documentId = (bytes) => createHash('sha256').update(bytes).digest('hex').slice(0, 24);

// Writes every PDF as <pdfDir>/<id>.pdf (removing any other PDF there) and the sorted id list
// as JSON to listFile. Returns the sorted ids.
export async function build({ pdfDir, listFile }) {
  const rendered = [];
  for (const doc of retiredDocuments()) {
    const bytes = await render(doc);
    rendered.push({ id: documentId(bytes), bytes });
  }
  const ids = rendered.map((r) => r.id).sort();
  if (new Set(ids).size !== ids.length) throw new Error('two retired documents have the same bytes');
  mkdirSync(pdfDir, { recursive: true });
  const keep = new Set(ids.map((id) => `${id}.pdf`));
  for (const name of readdirSync(pdfDir)) {
    if (name.endsWith('.pdf') && !keep.has(name)) rmSync(join(pdfDir, name));
  }
  for (const { id, bytes } of rendered) writeFileSync(join(pdfDir, `${id}.pdf`), bytes);
  mkdirSync(dirname(listFile), { recursive: true });
  writeFileSync(listFile, `${JSON.stringify(ids, null, 2)}\n`);
  return ids;
}

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && process.argv[at + 1] ? resolve(process.argv[at + 1]) : fallback;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const pdfDir = option('--pdf-dir', join(ROOT, 'tests', 'fixtures', 'retired'));
  const listFile = option('--list', join(ROOT, 'web', 'retired-documents.json'));
  const ids = await build({ pdfDir, listFile });
  console.log(`${ids.length} retired documents: ${pdfDir}, ${listFile}`);
}
