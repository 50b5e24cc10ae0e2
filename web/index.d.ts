// VORMIKx64 avatars by name: the same bytes as vormikx64-serve and vormikx64-batch.

/** A loaded style (art pack). */
export interface Style {
    /** The name it is served under: "classic", "faces", or a pack's own. */
    readonly name: string;
    readonly index: number;
}

export type AvatarFormat = 'png' | 'svg' | 'webp' | 'rgba';

export interface AvatarOptions {
    /** Side in pixels, 1 to 1024 (default 256). */
    size?: number | string;
    /** 'png' (default), 'svg', 'webp' or 'rgba' (the pixels row by row, for an ImageData). */
    format?: AvatarFormat;
    /** RRGGBB (hex) or 'transparent' (default). */
    background?: string;
    /** Corner radius, a whole percent of the size from 0 (default) to 50 (a circle). */
    radius?: number | string;
}

/** What the server's /avatar/NAME.json gives: the traits of each choice by name. */
export interface AvatarPicks {
    name: string;
    mappingVersion: number;
    style: string;
    artPack: string;
    [choice: string]: string | number;
}

/** The styles that ship in the package. */
export const builtInStyles: readonly string[];

/** Starts the module from a given WebAssembly.Module or its bytes (loadStyle otherwise starts it from the package's file). */
export function init(options?: { wasm?: WebAssembly.Module | ArrayBuffer | Uint8Array }): Promise<void>;

/** A built-in style by name, or a style file (vormikx64-pack export-web) from bytes or a URL. */
export function loadStyle(source: string | URL | ArrayBuffer | ArrayBufferView, options?: { name?: string }): Promise<Style>;

/** The avatar of name: PNG, WebP or RGBA bytes, or SVG text. Throws the server's 400 message for a bad name, size, background or radius. */
export function avatar(style: Style, name: string | Uint8Array, options: AvatarOptions & { format: 'svg' }): string;
export function avatar(style: Style, name: string | Uint8Array, options?: AvatarOptions & { format?: 'png' | 'webp' | 'rgba' }): Uint8Array;
export function avatar(style: Style, name: string | Uint8Array, options?: AvatarOptions): Uint8Array | string;

/** The traits picked for name, as the server's /avatar/NAME.json. */
export function picks(style: Style, name: string | Uint8Array): AvatarPicks;
