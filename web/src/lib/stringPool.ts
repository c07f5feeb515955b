// One instance of each equal text: records read in bulk repeat the same few ids (the
// conversation's, the peer's) in every line, and each parsed copy would otherwise stay alive.

export class StringPool {
  private readonly held = new Map<string, string>();

  /** The pool's instance of `text` (the first one it was given). */
  get(text: string): string {
    const held = this.held.get(text);
    if (held !== undefined) return held;
    this.held.set(text, text);
    return text;
  }

  clear(): void {
    this.held.clear();
  }
}
