// The WebAssembly module and the calls into it: bytes in, bytes out. No
// generated glue and no eval, so a page with script-src 'self'
// 'wasm-unsafe-eval' runs it.

const encoder = new TextEncoder();
const decoder = new TextDecoder();
const isNode = typeof process === 'object' && process.versions != null && process.versions.node != null;

// A file of the package by URL: fetched in a browser or worker, read in Node
export async function readPackageFile(url) {
    if (isNode && url.protocol === 'file:') {
        const { readFile } = await import('node:fs/promises');
        const bytes = await readFile(url);
        return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    }
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
    return response.arrayBuffer();
}

let ready = null;

// Instantiates the module once: from wasm (a WebAssembly.Module, or its bytes)
// when given, else from the package's own file
export function startCore(wasm) {
    if (ready === null) ready = instantiate(wasm).catch((error) => { ready = null; throw error; });
    return ready;
}

async function instantiate(wasm) {
    let core = null;
    const imports = {
        env: { emscripten_notify_memory_growth: () => {} },
        wasi_snapshot_preview1: { proc_exit: (code) => { throw new Error(`vormikx64: the module stopped (${code})`); } },
    };
    const source = wasm ?? await readPackageFile(new URL('./dist/vormikx64.wasm', import.meta.url));
    const made = (source instanceof WebAssembly.Module)? await WebAssembly.instantiate(source, imports)
                                                      : (await WebAssembly.instantiate(source, imports)).instance;
    core = made.exports;
    if (typeof core._initialize === 'function') core._initialize();
    return makeCore(core);
}

function makeCore(exports) {
    const bytesAt = (pointer, size) => new Uint8Array(exports.memory.buffer, pointer, size);
    const textAt = (pointer) => {
        const bytes = new Uint8Array(exports.memory.buffer, pointer);
        return decoder.decode(bytes.subarray(0, bytes.indexOf(0)));
    };
    // Arguments copied into the module's memory for one call, freed after it
    const withBytes = (list, call) => {
        const pointers = list.map((bytes) => {
            const pointer = exports.vx_alloc(bytes.length);
            bytesAt(pointer, bytes.length).set(bytes);
            return pointer;
        });
        try {
            return call(...pointers.flatMap((pointer, i) => [pointer, list[i].length]));
        } finally {
            pointers.forEach((pointer) => exports.vx_free(pointer));
        }
    };
    const result = () => bytesAt(exports.vx_result(), exports.vx_result_size()).slice();
    return {
        loadStyle(bytes, name) {
            const index = withBytes([bytes, encoder.encode(name ?? '')], exports.vx_load_style);
            if (index < 0) throw new Error(textAt(exports.vx_error()));
            return index;
        },
        setDefaultStyle(index) {
            exports.vx_set_default_style(index);
        },
        avatar(style, name, query, format) {
            const code = withBytes([name, encoder.encode(query)], (n, nl, q, ql) => exports.vx_avatar(style, n, nl, q, ql, format));
            if (code < 0) throw new Error(textAt(exports.vx_error()));
            return result();
        },
        answer(method, target, ifNoneMatch, accept) {
            const texts = [method, target, ifNoneMatch, accept].map((text) => encoder.encode(text));
            const status = withBytes(texts, exports.vx_answer);
            if (status < 0) throw new Error(textAt(exports.vx_error()));
            const headers = textAt(exports.vx_headers()).split('\n').filter((line) => line !== '')
                .map((line) => [line.slice(0, line.indexOf(': ')), line.slice(line.indexOf(': ') + 2)]);
            return { status, headers, body: result() };
        },
    };
}

export function utf8(text) {
    return encoder.encode(text);
}

export function fromUtf8(bytes) {
    return decoder.decode(bytes);
}
