// Object addresses of bytes shown as images; each caller revokes its own when the view goes.

/** An object address for the bytes as a blob of `type`. */
export function objectUrlFor(bytes: Uint8Array, type: string): string {
  return URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type }));
}

export function revokeObjectUrl(url: string | null): void {
  if (url !== null) URL.revokeObjectURL(url);
}
