// The avatar server as a fetch handler: the server's answers for its URL forms.

export interface EdgeStyle {
    name: string;
    source: URL | ArrayBuffer | ArrayBufferView | string;
}

export interface EdgeHandler {
    fetch(request: Request): Promise<Response>;
}

/** A handler serving these styles (default: the built-in ones, classic first and the default). */
export function createEdgeHandler(options?: {
    styles?: (string | EdgeStyle)[];
    wasm?: WebAssembly.Module | ArrayBuffer | Uint8Array;
}): EdgeHandler;

declare const handler: EdgeHandler;
export default handler;
