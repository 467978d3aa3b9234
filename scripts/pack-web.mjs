// Packs a web folder into one blob that the host embeds (see src/webtree_blob.S).
// Layout, little-endian: "LWT1", u32 count, then per file u32 path length, the UTF-8 path
// relative to the folder with "/" separators, u64 offset and u64 size of its bytes counted
// from the start of the data area; then the data area. Dotfiles are left out.
import { readdirSync, readFileSync, writeFileSync, statSync, mkdirSync } from 'node:fs';
import { join, dirname } from 'node:path';

const [from, to] = process.argv.slice(2);
if (!from || !to) {
  console.error('uso: node scripts/pack-web.mjs <carpeta web> <blob de salida>');
  process.exit(2);
}

const files = [];
(function walk(dir, prefix) {
  for (const name of readdirSync(dir).sort()) {
    if (name.startsWith('.')) continue;
    const full = join(dir, name);
    const rel = prefix ? `${prefix}/${name}` : name;
    if (statSync(full).isDirectory()) walk(full, rel);
    else files.push([rel, readFileSync(full)]);
  }
})(from, '');

const header = [Buffer.from('LWT1'), u32(files.length)];
let offset = 0n;
for (const [path, data] of files) {
  const name = Buffer.from(path, 'utf8');
  header.push(u32(name.length), name, u64(offset), u64(BigInt(data.length)));
  offset += BigInt(data.length);
}
mkdirSync(dirname(to), { recursive: true });
writeFileSync(to, Buffer.concat([...header, ...files.map(([, data]) => data)]));

function u32(n) { const b = Buffer.alloc(4); b.writeUInt32LE(n); return b; }
function u64(n) { const b = Buffer.alloc(8); b.writeBigUInt64LE(n); return b; }
