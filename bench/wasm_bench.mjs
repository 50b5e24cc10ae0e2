// Avatars a second of the package in Node on one thread, beside the native
// batch program's CPU time an avatar (--jobs 1) for the same names and sizes.
// Usage: node bench/wasm_bench.mjs BATCH RESOURCES [names a run]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [batch, resources, countText] = process.argv.slice(2);
const count = Number(countText ?? 2000);
const web = await import(new URL('../web/index.js', import.meta.url));
if (process.env.VORMIK_WASM) await web.init({ wasm: readFileSync(process.env.VORMIK_WASM) });
const classic = await web.loadStyle('classic');
const names = Array.from({ length: count }, (_, i) => `bench-user-${i}@example.org`);

// CPU seconds of the batch writing the names (its user and system time, as bash's times gives them)
function nativeSeconds(size, format) {
    const folder = mkdtempSync(join(tmpdir(), 'vormik-bench-'));
    writeFileSync(join(folder, 'names.txt'), names.join('\n') + '\n');
    const args = ['--resources', resources, '--out', join(folder, 'out'), '--quiet', '--jobs', '1', '--size', String(size),
                  '--format', format, '--names', join(folder, 'names.txt')];
    const run = spawnSync('bash', ['-c', '"$@" && times', 'bench', batch, ...args], { encoding: 'utf8' });
    rmSync(folder, { recursive: true, force: true });
    if (run.status !== 0) throw new Error(run.stderr);
    // The shell's own line, then its children's
    const lines = run.stdout.trim().split('\n');
    const [user, system] = lines[lines.length - 1].split(' ').map((t) => {
        const [, minutes, seconds] = /(\d+)m([\d.]+)s/.exec(t);
        return Number(minutes)*60 + Number(seconds);
    });
    return user + system;
}

function wasmSeconds(size, format) {
    const start = process.cpuUsage();
    for (const name of names) web.avatar(classic, name, { size, format });
    const used = process.cpuUsage(start);
    return (used.user + used.system)/1e6;
}

console.log(`${count} names a run, one thread; CPU time an avatar`);
console.log('format  size  wasm avatars/s  wasm us/avatar  native us/avatar  wasm/native');
for (const format of ['png', 'svg', 'rgba']) {
    for (const size of [64, 256]) {
        // Once to warm up the compiled code, then measured
        wasmSeconds(size, format);
        const wasm = wasmSeconds(size, format);
        // RGBA has no file of its own: the batch's is the PNG of the same pixels
        const native = nativeSeconds(size, (format === 'rgba')? 'png' : format);
        const row = [format.padEnd(6), String(size).padStart(4), (count/wasm).toFixed(0).padStart(14),
                     (wasm/count*1e6).toFixed(1).padStart(14), (native/count*1e6).toFixed(1).padStart(16), (wasm/native).toFixed(2).padStart(11)];
        console.log(row.join('  '));
    }
}
