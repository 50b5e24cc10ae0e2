// The avatar server as a fetch handler for serverless and edge runtimes: the
// server's own answer (its URL forms, headers, ETag and 304, Accept, errors)
// for each request, from the same C++.
import { builtInStyles, init, loadStyle } from './index.js';

// A handler serving styles (built-in names, or { name, source } for a style
// file); the first is the default, as the server's first style is
export function createEdgeHandler(options = {}) {
    let started = null;
    const start = async () => {
        if (options.wasm !== undefined) await init({ wasm: options.wasm });
        const loaded = [];
        for (const style of options.styles ?? builtInStyles) {
            loaded.push((typeof style === 'string')? await loadStyle(style) : await loadStyle(style.source, { name: style.name }));
        }
        loaded[0].core.setDefaultStyle(loaded[0].index);
        return loaded[0].core;
    };
    return {
        async fetch(request) {
            if (started === null) started = start().catch((error) => { started = null; throw error; });
            const core = await started;
            const url = new URL(request.url);
            const reply = core.answer(request.method, url.pathname + url.search, request.headers.get('if-none-match') ?? '',
                                      request.headers.get('accept') ?? '');
            const headers = new Headers(reply.headers);
            // HEAD and 304 answers have no body; their headers are GET's
            const bodiless = (request.method === 'HEAD') || (reply.status === 304);
            return new Response(bodiless? null : reply.body, { status: reply.status, headers });
        },
    };
}

export default createEdgeHandler();
