// The edge handler (vormikx64/edge) against the server: the drop-in table's
// app templates at their sizes with each Accept, their ETags' 304s, and the
// other URL forms give the server's status, headers and body.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { PACKAGE_DIR, SOURCE_DIR, startServer, webpPixels } from './support.mjs';

const handler = (await import(join(PACKAGE_DIR, 'edge.js'))).default;

// The table of tests/data/dropin_apps.tsv, each template filled as its app fills it
function appTargets() {
    let email = '';
    const accepts = [];
    const targets = [];
    for (const line of readFileSync(join(SOURCE_DIR, 'tests/data/dropin_apps.tsv'), 'utf8').split('\n')) {
        if ((line === '') || line.startsWith('#')) continue;
        const fields = line.split('\t');
        if (fields[0] === 'email') email = fields[1].slice(1, -1).trim().toLowerCase();
        if (fields[0] === 'accept') accepts.push(fields[1]);
        if (fields.length !== 4) continue;
        const [, setting, kind, sizes] = fields;
        let value = '';
        if (kind.startsWith('name:')) value = encodeURIComponent(kind.slice(5));
        else value = createHash((kind === 'md5')? 'md5' : 'sha256').update(email).digest('hex');
        if (kind === 'SHA256') value = value.toUpperCase();
        for (const size of sizes.split(' ')) {
            targets.push(setting.replaceAll('%{hash}', value).replaceAll('{username}', value).replaceAll('%{size}', size).replaceAll('{size}', size));
        }
    }
    return { accepts, targets };
}

// Headers only the connection adds (Server too: an edge runtime names itself)
const CONNECTION_HEADERS = new Set(['date', 'connection', 'content-length', 'keep-alive', 'server']);

function headersOf(response) {
    return Object.fromEntries([...response.headers].filter(([name]) => !CONNECTION_HEADERS.has(name)));
}

// The same answer: status, headers and body (a WebP's pixels, as other libwebp versions pack them otherwise)
async function assertSameAnswer(request, what) {
    const fromServer = await fetch(request.url, { method: request.method, headers: request.headers });
    const fromEdge = await handler.fetch(request);
    assert.equal(fromEdge.status, fromServer.status, what);
    const headers = headersOf(fromServer);
    assert.deepEqual(headersOf(fromEdge), headers, what);
    const [edgeBody, serverBody] = [Buffer.from(await fromEdge.arrayBuffer()), Buffer.from(await fromServer.arrayBuffer())];
    if (headers['content-type'] === 'image/webp') assert.deepEqual(webpPixels(edgeBody), webpPixels(serverBody), what);
    else assert.ok(edgeBody.equals(serverBody), what);
    return fromServer.headers.get('etag');
}

let server = null;
before(async () => { server = await startServer(); });
after(async () => { await server?.stop(); });

test('the apps\' templates, with each Accept, and their 304s', async () => {
    const { accepts, targets } = appTargets();
    assert.equal(accepts.length, 2);
    assert.ok(targets.length >= 20);
    for (const target of targets) {
        for (const accept of accepts) {
            const url = `http://127.0.0.1:${server.port}${target}`;
            const etag = await assertSameAnswer(new Request(url, { headers: { accept } }), `${target} (${accept})`);
            if (etag !== null) await assertSameAnswer(new Request(url, { headers: { accept, 'if-none-match': etag } }), `${target} again`);
        }
    }
});

test('the other URL forms, methods and refusals', async () => {
    const CASES = [
        ['GET', '/avatar/ada.png'], ['GET', '/avatar/ada.svg?radius=50'], ['GET', '/avatar/ada.webp?s=33'], ['GET', '/avatar/ada.json'],
        ['GET', '/avatar/ada.json?style=faces'], ['GET', '/avatar/ada.png?style=faces&size=100&background=ff00ff&radius=25'],
        ['GET', '/avatar/ada?style=nothing'], ['HEAD', '/avatar/ada.png'], ['POST', '/avatar/ada.png'], ['GET', '/avatar/ada?s=1025'],
        ['GET', '/avatar/a%2Fb'], ['GET', '/avatar/a/b'], ['GET', '/avatar/%ZZ'], ['GET', '/avatar/Zo%C3%AB.png?s=64'],
        ['GET', '/avatar/%FF.png'], ['GET', '/styles.json'], ['GET', '/healthz'], ['GET', '/'], ['GET', '/nothing'],
    ];
    for (const [method, target] of CASES) {
        await assertSameAnswer(new Request(`http://127.0.0.1:${server.port}${target}`, { method }), `${method} ${target}`);
    }
});
