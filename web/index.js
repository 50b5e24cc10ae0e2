// VORMIKx64 avatars in the browser, in Node and at the edge: the batch's and
// the server's own C++ as WebAssembly, so the same name gives the same bytes.
import { fromUtf8, readPackageFile, startCore, utf8 } from './core.js';

// The styles that ship in the package, as style files under dist/styles/
export const builtInStyles = Object.freeze(['classic', 'faces']);

const FORMATS = { png: 0, webp: 2, svg: 3, rgba: 4 };

// Starts the module; needed only to give it from elsewhere (an edge runtime's
// WebAssembly.Module, or its bytes): loadStyle starts it from the package's file.
export async function init(options = {}) {
    await startCore(options.wasm);
}

function styleBytes(source) {
    if (source instanceof ArrayBuffer) return new Uint8Array(source);
    if (ArrayBuffer.isView(source)) return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
    return null;
}

// A style: a built-in one by name, or a style file (vormikx64-pack export-web)
// from an ArrayBuffer, a typed array, or a URL. options.name serves it under
// another name than the one in the file.
export async function loadStyle(source, options = {}) {
    const core = await startCore();
    let bytes = styleBytes(source);
    if (bytes === null) {
        let url = null;
        if (source instanceof URL) url = source;
        else if (builtInStyles.includes(source)) url = new URL(`./dist/styles/${source}.vxstyle`, import.meta.url);
        else if (typeof source === 'string') url = new URL(source, globalThis.location?.href);
        else throw new TypeError('loadStyle takes a built-in style name, an ArrayBuffer, a typed array or a URL');
        bytes = new Uint8Array(await readPackageFile(url));
    }
    const index = core.loadStyle(bytes, options.name);
    if (source === 'classic') core.setDefaultStyle(index);
    return Object.freeze({ name: options.name ?? nameOfStyleFile(bytes), index, core });
}

// The name a style file carries (after its 8-byte mark and 4-byte version)
function nameOfStyleFile(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const length = view.getUint32(12, true);
    return fromUtf8(bytes.subarray(16, 16 + length));
}

function nameBytes(name) {
    if (name instanceof Uint8Array) return name;
    return utf8(String(name));
}

function checkStyle(style) {
    if ((style === null) || (typeof style !== 'object') || (style.core === undefined)) {
        throw new TypeError('the style must be one loadStyle gave');
    }
}

// The query the server would be sent for these options
function queryOf(options) {
    const parts = [];
    for (const key of ['size', 'background', 'radius']) {
        if (options[key] !== undefined) parts.push(`${key}=${encodeURIComponent(String(options[key]))}`);
    }
    return parts.join('&');
}

// The avatar of name as a PNG, WebP or RGBA pixels (Uint8Array) or an SVG
// (string), with the server's size (default 256), background and radius.
export function avatar(style, name, options = {}) {
    checkStyle(style);
    const format = options.format ?? 'png';
    if (!Object.hasOwn(FORMATS, format)) throw new Error('format must be png, svg, webp or rgba');
    const bytes = style.core.avatar(style.index, nameBytes(name), queryOf(options), FORMATS[format]);
    return (format === 'svg')? fromUtf8(bytes) : bytes;
}

// Every byte but the unreserved ones percent-encoded, as a path segment
function percentEncode(bytes) {
    let text = '';
    for (const byte of bytes) {
        const c = String.fromCharCode(byte);
        text += /[A-Za-z0-9._~-]/.test(c)? c : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
    }
    return text;
}

// What the server's /avatar/NAME.json says of name: the traits picked.
export function picks(style, name) {
    checkStyle(style);
    const target = `/avatar/${percentEncode(nameBytes(name))}.json?style=${encodeURIComponent(style.name)}`;
    const reply = style.core.answer('GET', target, '', '');
    const text = fromUtf8(reply.body);
    if (reply.status !== 200) throw new Error(text.trim());
    return JSON.parse(text);
}
