// Waiting for the page's frames: before the next paint, and after a frame has been drawn.

/** How long a page that gets no frames (hidden, minimised) waits instead. */
export const frameFallbackMs = 1000

/**
 * Resolves in the task after the next frame has been drawn, or after `frameFallbackMs` when no
 * frame comes: a hidden page gets none, and what waits here must still happen.
 */
export function afterFirstFrame(): Promise<void> {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, frameFallbackMs)
    if (typeof requestAnimationFrame !== 'function') return
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(fallback)
        resolve()
      }),
    )
  })
}

/** Runs `fn` before the next paint (the page's animation frame; a timer where there are none). */
export function beforeNextPaint(fn: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => fn())
  else setTimeout(fn, 16)
}
