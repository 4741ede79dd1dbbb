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
