// Object addresses for the DOM tests: jsdom makes none, so each blob is kept and named in turn.

/** Every blob given an address from now on is pushed onto the answer, named blob:tessarin/N; revoking does nothing. */
export function stubObjectUrls(): Blob[] {
  const blobs: Blob[] = [];
  URL.createObjectURL = (blob: Blob) => {
    blobs.push(blob);
    return `blob:tessarin/${String(blobs.length)}`;
  };
  URL.revokeObjectURL = () => undefined;
  return blobs;
}
