// Headless Chromium: a page under a strict Content-Security-Policy imports the
// package, draws 48 avatars into canvases, and their pixels (getImageData)
// equal the batch's files.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { test } from 'node:test';
import { PACKAGE_DIR, batchFiles, decodePng, scratchFolder, tableNames } from './support.mjs';

const POLICY = "script-src 'self' 'wasm-unsafe-eval'";
// Opaque backgrounds: a canvas keeps premultiplied alpha, which would round
// the colour of a pixel partly transparent
const LOOKS = [{ size: 64, background: 'ffffff' }, { size: 100, background: '204060', radius: 0 }, { size: 48, background: 'ff8800' }];
const NAMES = tableNames().filter((_, i) => i%31 === 0).slice(0, 16);

const PAGE = `<!doctype html><meta charset="utf-8"><title>avatars</title><script type="module" src="/page.js"></script><body></body>`;
const SCRIPT = `import { loadStyle, avatar } from '/vormikx64/index.js';
const looks = ${JSON.stringify(LOOKS)};
const names = ${JSON.stringify(NAMES)};
const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
try {
    const classic = await loadStyle('classic');
    const results = [];
    for (const look of looks) {
        for (const name of names) {
            const canvas = document.createElement('canvas');
            canvas.width = canvas.height = look.size;
            document.body.append(canvas);
            const context = canvas.getContext('2d');
            const pixels = avatar(classic, name, { ...look, format: 'rgba' });
            context.putImageData(new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length), look.size, look.size), 0, 0);
            const read = context.getImageData(0, 0, look.size, look.size).data;
            results.push({ name, size: look.size, digest: hex(await crypto.subtle.digest('SHA-256', read)) });
        }
    }
    await fetch('/result', { method: 'POST', body: JSON.stringify({ results }) });
} catch (error) {
    await fetch('/result', { method: 'POST', body: JSON.stringify({ error: String(error) }) });
}`;

const TYPES = { '.js': 'text/javascript', '.wasm': 'application/wasm', '.vxstyle': 'application/octet-stream' };

test('a page of 48 avatars draws the batch\'s pixels', async () => {
    let report = null;
    const reported = new Promise((resolve) => { report = resolve; });
    const server = createServer((request, response) => {
        const path = new URL(request.url, 'http://127.0.0.1').pathname;
        const headers = { 'Content-Security-Policy': POLICY };
        if (path === '/result') {
            let body = '';
            request.on('data', (chunk) => { body += chunk; });
            request.on('end', () => { response.writeHead(204).end(); report(JSON.parse(body)); });
            return;
        }
        if (path === '/') return response.writeHead(200, { ...headers, 'Content-Type': 'text/html' }).end(PAGE);
        if (path === '/page.js') return response.writeHead(200, { ...headers, 'Content-Type': 'text/javascript' }).end(SCRIPT);
        // The package's files, nothing above its folder
        const file = normalize(path.replace(/^\/vormikx64\//, '/'));
        if (!path.startsWith('/vormikx64/') || file.includes('..')) return response.writeHead(404, headers).end();
        try {
            const bytes = readFileSync(join(PACKAGE_DIR, file));
            response.writeHead(200, { ...headers, 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(bytes);
        } catch {
            response.writeHead(404, headers).end();
        }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const folder = scratchFolder('chromium');
    // Kept open by a debugging port until the page has reported, however long the machine takes
    const chromium = spawn('chromium', ['--headless', '--no-sandbox', '--disable-gpu', `--user-data-dir=${join(folder, 'profile')}`,
                                        '--remote-debugging-port=0', `http://127.0.0.1:${server.address().port}/`],
                           { stdio: 'ignore', env: { ...process.env, HOME: folder } });
    const ended = new Promise((resolve) => chromium.on('exit', () => resolve({ error: 'chromium ended without a result' })));
    // A bound against a hang only, well within CTest's own
    const timer = setTimeout(() => report({ error: 'no result within 300 s' }), 300000);
    const result = await Promise.race([reported, ended]);
    clearTimeout(timer);
    const stopped = new Promise((resolve) => chromium.on('exit', resolve));
    if (chromium.exitCode === null) {
        chromium.kill();
        await stopped;
    }
    server.close();
    assert.equal(result.error, undefined, result.error);
    assert.equal(result.results.length, 48);

    const expected = new Map();
    for (const look of LOOKS) {
        const args = ['--size', String(look.size), '--background', look.background];
        if (look.radius !== undefined) args.push('--radius', String(look.radius));
        for (const [name, png] of batchFiles(NAMES, args, join(folder, `batch${look.size}`))) {
            expected.set(`${look.size} ${name}`, createHash('sha256').update(decodePng(png).pixels).digest('hex'));
        }
    }
    for (const { name, size, digest } of result.results) assert.equal(digest, expected.get(`${size} ${name}`), `${size} ${name}`);
});
