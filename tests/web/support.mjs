// What the package's tests share: the programs they compare with, PNG pixels,
// the batch's manifest and the names of the table.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

export const SOURCE_DIR = process.env.VORMIK_SOURCE_DIR ?? new URL('../..', import.meta.url).pathname;
export const BINARY_DIR = process.env.VORMIK_BINARY_DIR ?? join(SOURCE_DIR, 'build');
export const PACKAGE_DIR = process.env.VORMIK_PACKAGE_DIR ?? join(SOURCE_DIR, 'web');
export const BATCH = join(BINARY_DIR, 'vormikx64-batch');
export const SERVE = join(BINARY_DIR, 'vormikx64-serve');

if (!existsSync(join(PACKAGE_DIR, 'dist', 'vormikx64.wasm'))) {
    console.error(`web/dist is not built: run scripts/build-wasm (${PACKAGE_DIR})`);
    process.exit(1);
}

// Folders of the test's own files, removed when it ends
const scratch = [];
process.on('exit', () => scratch.forEach((folder) => rmSync(folder, { recursive: true, force: true })));

export function scratchFolder(what) {
    scratch.push(mkdtempSync(join(process.env.TMPDIR ?? tmpdir(), `vormik-${what}-`)));
    return scratch[scratch.length - 1];
}

// The pixels of a PNG (8-bit RGBA or RGB, or indexed with tRNS; any filters), RGBA row by row
export function decodePng(bytes) {
    const view = Buffer.from(bytes);
    let at = 8, width = 0, height = 0, depth = 0, type = 0;
    let palette = null, alpha = null;
    const data = [];
    while (at < view.length) {
        const length = view.readUInt32BE(at);
        const kind = view.toString('latin1', at + 4, at + 8);
        const body = view.subarray(at + 8, at + 8 + length);
        if (kind === 'IHDR') [width, height, depth, type] = [body.readUInt32BE(0), body.readUInt32BE(4), body[8], body[9]];
        else if (kind === 'PLTE') palette = body;
        else if (kind === 'tRNS') alpha = body;
        else if (kind === 'IDAT') data.push(body);
        at += 12 + length;
    }
    const channels = { 6: 4, 2: 3, 3: 1 }[type];
    const bitsPerPixel = depth*channels;
    const stride = Math.ceil(width*bitsPerPixel/8);
    const raw = inflateSync(Buffer.concat(data));
    const rows = Buffer.alloc(stride*height);
    const step = Math.max(1, bitsPerPixel/8);
    for (let y = 0; y < height; y++) {
        const filter = raw[y*(stride + 1)];
        for (let x = 0; x < stride; x++) {
            const value = raw[y*(stride + 1) + 1 + x];
            const left = (x >= step)? rows[y*stride + x - step] : 0;
            const up = (y > 0)? rows[(y - 1)*stride + x] : 0;
            const corner = ((x >= step) && (y > 0))? rows[(y - 1)*stride + x - step] : 0;
            const p = left + up - corner;
            const paeth = ((Math.abs(p - left) <= Math.abs(p - up)) && (Math.abs(p - left) <= Math.abs(p - corner)))? left
                        : (Math.abs(p - up) <= Math.abs(p - corner))? up : corner;
            const predicted = [0, left, up, (left + up) >> 1, paeth][filter];
            rows[y*stride + x] = (value + predicted) & 0xff;
        }
    }
    if (type === 6) return { width, height, pixels: new Uint8Array(rows) };
    const pixels = new Uint8Array(width*height*4);
    if (type === 2) {
        for (let i = 0; i < width*height; i++) pixels.set([rows[3*i], rows[3*i + 1], rows[3*i + 2], 255], 4*i);
        return { width, height, pixels };
    }
    for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
            const bit = x*depth;
            const index = (rows[y*stride + (bit >> 3)] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
            pixels.set([palette[3*index], palette[3*index + 1], palette[3*index + 2], (alpha && index < alpha.length)? alpha[index] : 255],
                       (y*width + x)*4);
        }
    }
    return { width, height, pixels };
}

// A WebP's pixels, read by Debian's dwebp
export function webpPixels(bytes) {
    const folder = scratchFolder('webp');
    writeFileSync(join(folder, 'in.webp'), bytes);
    const run = spawnSync('dwebp', [join(folder, 'in.webp'), '-o', join(folder, 'out.png')], { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`dwebp: ${run.stderr}`);
    return decodePng(readFileSync(join(folder, 'out.png')));
}

// RFC 4180 records of a CSV text
export function parseCsv(text) {
    const records = [];
    let record = [], field = '', quoted = false;
    for (let i = 0; i < text.length; i++) {
        const c = text[i];
        if (quoted) {
            if ((c === '"') && (text[i + 1] === '"')) { field += '"'; i++; }
            else if (c === '"') quoted = false;
            else field += c;
        } else if (c === '"') quoted = true;
        else if (c === ',') { record.push(field); field = ''; }
        else if (c === '\n' || c === '\r') {
            if (c === '\r' && text[i + 1] === '\n') i++;
            record.push(field); records.push(record); record = []; field = '';
        } else field += c;
    }
    if (field !== '' || record.length > 0) { record.push(field); records.push(record); }
    return records;
}

// Runs the batch over names with the extra arguments into a folder of its own:
// the file of each name, read by its manifest
export function batchFiles(names, extra, folder) {
    const out = join(folder, 'out');
    const args = ['--resources', join(SOURCE_DIR, 'resources/'), '--out', out, '--quiet', '--jobs', '2',
                  '--manifest', join(folder, 'manifest.csv'), ...extra];
    for (const name of names) args.push('--name', name);
    const run = spawnSync(BATCH, args, { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`vormikx64-batch ${extra.join(' ')}: ${run.stderr}`);
    const [head, ...rows] = parseCsv(readFileSync(join(folder, 'manifest.csv'), 'utf8'));
    const fileColumn = head.indexOf('file'), nameColumn = head.indexOf('name');
    const files = new Map();
    for (const row of rows) files.set(row[nameColumn], readFileSync(join(out, row[fileColumn])));
    return files;
}

// The server on a port of its own, serving the styles the package ships; stopped by stop()
export async function startServer(extra = []) {
    const server = spawn(SERVE, ['--listen', '127.0.0.1:0', '--resources', join(SOURCE_DIR, 'resources/'),
                                 '--style', `faces=${join(SOURCE_DIR, 'styles/faces/')}`, ...extra], { stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    const port = await new Promise((resolve, reject) => {
        server.stderr.on('data', (chunk) => {
            err += chunk;
            const found = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(err);
            if (found) resolve(Number(found[1]));
        });
        server.on('exit', (code) => reject(new Error(`vormikx64-serve ended (${code}): ${err}`)));
    });
    return {
        port,
        stop: () => new Promise((resolve) => { server.on('exit', resolve); server.kill('SIGTERM'); }),
    };
}

// The table's names: ASCII, several scripts, emoji, hashes, 256 bytes, URL characters
export function tableNames() {
    const names = new Set();
    const scripts = ['Zoë', 'Ωmega', 'Дмитрий', 'محمد', 'शर्मा', '王小明', 'さくら', '김민준', 'ศรี', 'Ἀθηνᾶ', 'Łukasz', 'İstanbul'];
    const emoji = ['😀', '👩‍💻', '🏳️‍🌈', '🇫🇷', '🧑🏽‍🚀', '🐉'];
    const punctuation = [' ', '/', '%', '?', '#', '&', '+', '=', '"', ',', '.png', '.json', '\\', '~'];
    for (let i = 0; names.size < 500; i++) {
        const kind = i%8;
        if (kind === 0) names.add(`user${i}`);
        else if (kind === 1) names.add(`${scripts[i%scripts.length]} ${i}`);
        else if (kind === 2) names.add(`${emoji[i%emoji.length]}${i}`);
        else if (kind === 3) names.add(`a${i}${punctuation[i%punctuation.length]}b`);
        else if (kind === 4) names.add(Buffer.from(`${i}`).toString('hex').padEnd(32, '0'));
        else if (kind === 5) {
            // Exactly 256 bytes: the longest name
            const start = `${scripts[i%scripts.length]}${i}`;
            names.add(start + 'x'.repeat(256 - Buffer.byteLength(start)));
        } else if (kind === 6) names.add(`First Last ${i}`);
        else names.add(`${i}@example.org`);
    }
    return [...names];
}
