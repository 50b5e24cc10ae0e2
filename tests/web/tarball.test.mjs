// The npm package as scripts/package writes it (dist/vormikx64-VERSION.tgz):
// only its files, within its sizes, installed offline into a project of its
// own, where both entry points work and give the source tree's avatars.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { gzipSync } from 'node:zlib';
import { PACKAGE_DIR, SOURCE_DIR, scratchFolder } from './support.mjs';

const VERSION = process.env.VORMIK_VERSION ?? JSON.parse(readFileSync(join(PACKAGE_DIR, 'package.json'), 'utf8')).version;
const TARBALL = join(SOURCE_DIR, 'dist', `vormikx64-${VERSION}.tgz`);

function run(command, args, cwd) {
    const result = spawnSync(command, args, { cwd, encoding: 'utf8', env: { ...process.env, npm_config_update_notifier: 'false' } });
    assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
    return result.stdout;
}

test('the tarball holds the package and nothing else, within its sizes', () => {
    assert.ok(existsSync(TARBALL), `${TARBALL} is not there: run scripts/package`);
    const files = run('tar', ['-tzf', TARBALL], SOURCE_DIR).trim().split('\n').sort();
    assert.deepEqual(files, ['LICENSE.txt', 'README.md', 'core.js', 'dist/styles/classic.vxstyle', 'dist/styles/faces.vxstyle',
                             'dist/vormikx64.wasm', 'edge.d.ts', 'edge.js', 'index.d.ts', 'index.js', 'package.json'].map((f) => `package/${f}`));
    const folder = scratchFolder('tarball');
    run('tar', ['-xzf', TARBALL, '-C', folder], SOURCE_DIR);
    // Sizes in KiB, as zlib at level 9 packs them (GNU gzip -9 packs the module some 1300 bytes smaller)
    const gzipped = (file) => gzipSync(readFileSync(join(folder, 'package', file)), { level: 9 }).length;
    assert.ok(gzipped('dist/vormikx64.wasm') <= 150*1024, `the module is ${gzipped('dist/vormikx64.wasm')} bytes gzipped`);
    assert.ok(gzipped('dist/styles/classic.vxstyle') <= 30*1024, `the classic style is ${gzipped('dist/styles/classic.vxstyle')} bytes gzipped`);
    const manifest = JSON.parse(readFileSync(join(folder, 'package', 'package.json'), 'utf8'));
    assert.equal(manifest.version, VERSION);
    assert.equal(manifest.engines.node, '>=18');
});

// A project of its own with the package installed from the tarball, offline
function installedProject(what) {
    const project = scratchFolder(what);
    writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'app', version: '1.0.0', private: true, type: 'module' }));
    run('npm', ['install', '--offline', '--no-audit', '--no-fund', '--ignore-scripts', TARBALL], project);
    return project;
}

test('installed offline, both entry points give the source tree\'s avatars', async () => {
    const project = installedProject('project');
    writeFileSync(join(project, 'app.js'), `
import { loadStyle, avatar, picks } from 'vormikx64';
import handler from 'vormikx64/edge';
const classic = await loadStyle('classic');
const response = await handler.fetch(new Request('http://edge.example/avatar/ada.png?size=100'));
process.stdout.write(JSON.stringify({
    png: Buffer.from(avatar(classic, 'ada', { size: 100 })).toString('base64'),
    edge: Buffer.from(await response.arrayBuffer()).toString('base64'),
    picks: picks(classic, 'ada'),
}));`);
    const got = JSON.parse(run(process.execPath, ['app.js'], project));
    const { loadStyle, avatar, picks } = await import(join(PACKAGE_DIR, 'index.js'));
    const classic = await loadStyle('classic');
    const expected = Buffer.from(avatar(classic, 'ada', { size: 100 })).toString('base64');
    assert.equal(got.png, expected);
    assert.equal(got.edge, expected);
    assert.deepEqual(got.picks, picks(classic, 'ada'));
});

// TypeScript (Debian's tsc, strict) over the installed package: the README's
// calls type-check with the types they return, and wrong ones are refused
test('the declarations type-check the documented calls and refuse wrong ones', () => {
    const project = installedProject('types');
    const tsc = (file) => spawnSync('tsc', ['--noEmit', '--strict', '--target', 'es2022', '--module', 'nodenext', '--moduleResolution', 'nodenext',
                                            '--lib', 'es2022,dom', file], { cwd: project, encoding: 'utf8' });
    writeFileSync(join(project, 'good.mts'), `
import { loadStyle, avatar, picks, init, builtInStyles, type Style, type AvatarPicks } from 'vormikx64';
import handler, { createEdgeHandler } from 'vormikx64/edge';
await init();
const classic: Style = await loadStyle('classic');
const mine: Style = await loadStyle(new URL('https://example.org/mine.vxstyle'), { name: 'mine' });
const png: Uint8Array = avatar(classic, 'ada');
const svg: string = avatar(classic, 'ada', { format: 'svg', size: 64, background: 'ffcc00', radius: 50 });
const rgba: Uint8Array = avatar(mine, new TextEncoder().encode('ada'), { format: 'rgba', size: '80' });
const chosen: Uint8Array | string = avatar(classic, 'ada', { format: Math.random() < 0.5 ? 'svg' : 'png' });
const traits: AvatarPicks = picks(classic, 'ada');
const first: string = builtInStyles[0];
const answer: Response = await handler.fetch(new Request('http://edge.example/avatar/ada'));
const edge = createEdgeHandler({ styles: ['faces', { name: 'mine', source: new ArrayBuffer(0) }] });
const again: Promise<Response> = edge.fetch(new Request('http://edge.example/avatar/ada.svg'));
export { png, svg, rgba, chosen, traits, first, answer, again };
`);
    const good = tsc('good.mts');
    assert.equal(good.status, 0, good.stdout + good.stderr);

    const wrong = [
        ['an SVG taken as bytes', "const bytes: Uint8Array = avatar(classic, 'ada', { format: 'svg' });"],
        ['PNG taken as text', "const text: string = avatar(classic, 'ada');"],
        ['a format there is none of', "avatar(classic, 'ada', { format: 'gif' });"],
        ['a style by its name', "avatar('classic', 'ada');"],
        ['an option misspelt', "avatar(classic, 'ada', { sise: 64 });"],
    ];
    for (const [what, line] of wrong) {
        writeFileSync(join(project, 'wrong.mts'), `import { loadStyle, avatar } from 'vormikx64';\nconst classic = await loadStyle('classic');\n${line}\nexport {};\n`);
        const result = tsc('wrong.mts');
        assert.notEqual(result.status, 0, `${what} type-checks: ${line}`);
        assert.match(result.stdout, /wrong\.mts\(3,/, `${what}: ${result.stdout}`);
    }
});
