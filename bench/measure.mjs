// Yardsticks shared by the benchmarks. durableWrite is what a plain program does to store bytes
// for good: a new file beside the target, flushed, moved over the target, and the folder flushed
// so the move itself is on disk.
import { closeSync, fsyncSync, openSync, readFileSync, renameSync, writeSync } from 'node:fs';
import { join } from 'node:path';

export function durableWrite(path, bytes) {
  const temporary = `${path}.tmp-${process.pid}`;
  const fd = openSync(temporary, 'wx', 0o600);
  let at = 0;
  while (at < bytes.length) at += writeSync(fd, bytes, at, bytes.length - at);
  fsyncSync(fd);
  closeSync(fd);
  renameSync(temporary, path);
  const dir = openSync(join(path, '..'), 'r');
  fsyncSync(dir);
  closeSync(dir);
}

export const timed = (fn) => { const t0 = process.hrtime.bigint(); fn(); return Number(process.hrtime.bigint() - t0) / 1e6; };
export const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

// The peak resident memory of a running process (Linux), in bytes.
export function peakMemory(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmHWM:'));
  return Number(line.match(/(\d+)/)[1]) * 1024;
}
