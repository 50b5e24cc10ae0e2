// The package against the programs: for the table's names, sizes and looks,
// PNG and SVG bytes equal vormikx64-batch's files, RGBA and WebP equal their
// pixels, and picks equal the server's /avatar/NAME.json.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PACKAGE_DIR, batchFiles, decodePng, scratchFolder, startServer, tableNames, webpPixels } from './support.mjs';

const { loadStyle, avatar, picks } = await import(join(PACKAGE_DIR, 'index.js'));
const NAMES = tableNames();
const FEW = NAMES.filter((_, i) => i%12 === 0);
const VERY_FEW = NAMES.filter((_, i) => i%60 === 0);
const SIZES = [1, 16, 64, 80, 100, 256, 1024];
const LOOKS = [{}, { background: 'ff8800' }, { radius: 50 }, { background: '204060', radius: 12 }];

// Every name at the small sizes without options; a few names everywhere else
// and fewer at the largest size, where the batch's files are large
function namesFor(size, look) {
    if (size > 256) return VERY_FEW;
    return (Object.keys(look).length === 0)? NAMES : FEW;
}

function lookArguments(size, look) {
    const args = ['--size', String(size)];
    if (look.background !== undefined) args.push('--background', look.background);
    if (look.radius !== undefined) args.push('--radius', String(look.radius));
    return args;
}

describe('avatars equal the batch program\'s files', () => {
    let classic = null;
    before(async () => { classic = await loadStyle('classic'); });

    for (const size of SIZES) {
        for (const look of LOOKS) {
            test(`size ${size} ${JSON.stringify(look)}`, () => {
                const names = namesFor(size, look);
                const folder = scratchFolder('web');
                const pngs = batchFiles(names, lookArguments(size, look), join(folder, 'png'));
                const svgs = batchFiles(names, [...lookArguments(size, look), '--format', 'svg'], join(folder, 'svg'));
                assert.equal(pngs.size, names.length);
                for (const name of names) {
                    const options = { size, ...look };
                    const png = avatar(classic, name, options);
                    assert.ok(Buffer.from(png).equals(pngs.get(name)), `PNG of ${JSON.stringify(name)}`);
                    assert.equal(avatar(classic, name, { ...options, format: 'svg' }), svgs.get(name).toString('utf8'), `SVG of ${JSON.stringify(name)}`);
                    const rgba = avatar(classic, name, { ...options, format: 'rgba' });
                    const decoded = decodePng(pngs.get(name));
                    assert.equal(decoded.width, size);
                    assert.ok(Buffer.from(rgba).equals(Buffer.from(decoded.pixels)), `RGBA of ${JSON.stringify(name)}`);
                }
                // WebP is read back by another program: a few names. From 32 to
                // 256 pixels it is our own coder's, the batch's bytes exactly
                const webps = batchFiles(VERY_FEW, [...lookArguments(size, look), '--format', 'webp'], join(folder, 'webp'));
                for (const name of VERY_FEW) {
                    const webp = avatar(classic, name, { size, ...look, format: 'webp' });
                    assert.deepEqual(webpPixels(webp), decodePng(pngs.get(name)), `WebP of ${JSON.stringify(name)}`);
                    if ((size >= 32) && (size <= 256)) assert.ok(Buffer.from(webp).equals(webps.get(name)), `WebP bytes of ${JSON.stringify(name)}`);
                }
            });
        }
    }
});

describe('picks equal the server\'s JSON', () => {
    let server = null;
    before(async () => { server = await startServer(); });
    after(async () => { await server?.stop(); });

    test('every name of the table, both built-in styles', async () => {
        for (const style of [await loadStyle('classic'), await loadStyle('faces')]) {
            for (const name of NAMES) {
                const url = `http://127.0.0.1:${server.port}/avatar/${encodeURIComponent(name)}.json?style=${style.name}`;
                const answer = await fetch(url);
                assert.equal(answer.status, 200, name);
                assert.deepEqual(picks(style, name), await answer.json(), `${style.name}: ${JSON.stringify(name)}`);
            }
        }
    });
});

describe('bad asks are errors with the server\'s 400 messages', () => {
    test('names, sizes, backgrounds, radii and formats', async () => {
        const classic = await loadStyle('classic');
        const server = await startServer();
        try {
            const CASES = [
                ['', {}, '/avatar/.png'],
                ['x'.repeat(257), {}, `/avatar/${'x'.repeat(257)}.png`],
                [new Uint8Array([0x61, 0xff]), {}, '/avatar/a%FF.png'],
                [new Uint8Array([0x61, 0x00]), {}, '/avatar/a%00.png'],
                ['ada', { size: 0 }, '/avatar/ada.png?size=0'],
                ['ada', { size: 1025 }, '/avatar/ada.png?size=1025'],
                ['ada', { size: 64.5 }, '/avatar/ada.png?size=64.5'],
                ['ada', { size: '1e3' }, '/avatar/ada.png?size=1e3'],
                ['ada', { background: 'red' }, '/avatar/ada.png?background=red'],
                ['ada', { background: '#ff00ff' }, '/avatar/ada.png?background=%23ff00ff'],
                ['ada', { radius: 51 }, '/avatar/ada.png?radius=51'],
                ['ada', { radius: -1 }, '/avatar/ada.png?radius=-1'],
            ];
            for (const [name, options, target] of CASES) {
                const answer = await fetch(`http://127.0.0.1:${server.port}${target}`);
                assert.equal(answer.status, 400, target);
                const message = (await answer.text()).trim();
                for (const format of ['png', 'svg', 'webp', 'rgba']) {
                    assert.throws(() => avatar(classic, name, { ...options, format }), { message }, `${target} as ${format}`);
                }
                if (Object.keys(options).length === 0) assert.throws(() => picks(classic, name), { message }, `${target} picks`);
            }
            assert.throws(() => avatar(classic, 'ada', { format: 'gif' }), /format must be/);
            assert.throws(() => avatar({}, 'ada'), TypeError);
        } finally {
            await server.stop();
        }
    });

    test('style files that are not whole are refused, not read', async () => {
        const { readFileSync } = await import('node:fs');
        const bytes = readFileSync(join(PACKAGE_DIR, 'dist/styles/classic.vxstyle'));
        await assert.rejects(loadStyle(new Uint8Array(bytes.subarray(0, bytes.length - 1))), /cut short/);
        await assert.rejects(loadStyle(new Uint8Array(100)), /not a style file/);
        const grown = Buffer.concat([bytes, Buffer.from([0])]);
        await assert.rejects(loadStyle(grown), /damaged/);
        // Loaded from its bytes under another name, it draws the same avatars
        const copy = await loadStyle(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length), { name: 'copy' });
        assert.deepEqual(avatar(copy, 'ada'), avatar(await loadStyle('classic'), 'ada'));
        assert.equal(picks(copy, 'ada').style, 'copy');
    });
});
