// One console line when the page has drawn its first frame; the start-up benchmark reads it.
export function reportFirstRender(): void {
  requestAnimationFrame(() => {
    console.info(`[tessarin] first render ${String(Math.round(performance.now()))} ms`);
  });
}
