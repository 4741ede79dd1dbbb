// The slice of a long list of equally tall rows that is in view, plus a few on either side:
// only those are rendered, inside a spacer as tall as the whole list.
import { computed, onUnmounted, ref, watch, type Ref } from 'vue'

/** Rows rendered beyond the visible ones on either side. */
export const overscanRows = 8
/** The height assumed before the list has been laid out. */
const unmeasuredHeight = 1080

export function visibleRange(
  count: number,
  pitch: number,
  scrollTop: number,
  viewHeight: number,
  overscan = overscanRows,
): { first: number; last: number } {
  if (count <= 0 || pitch <= 0) return { first: 0, last: 0 }
  const height = viewHeight > 0 ? viewHeight : unmeasuredHeight
  const top = Math.max(0, scrollTop)
  const first = Math.max(0, Math.min(count, Math.floor(top / pitch) - overscan))
  const last = Math.max(first, Math.min(count, Math.ceil((top + height) / pitch) + overscan))
  return { first, last }
}

/** How many columns of at least `minColumn` px with `gap` px between them fit into `width` (at least one). */
export function gridColumns(width: number, minColumn: number, gap: number): number {
  if (!(width > 0) || minColumn <= 0) return 1
  return Math.max(1, Math.floor((width + gap) / (minColumn + gap)))
}

/** The nearest ancestor of `el` that scrolls vertically by itself. */
export function scrollParent(el: HTMLElement | null): HTMLElement | null {
  for (let p = el?.parentElement ?? null; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY
    if (overflow === 'auto' || overflow === 'scroll') return p
  }
  return null
}

/**
 * `scroller` is the scrolling element, `spacer` the element holding the rows (somewhere inside it).
 * `range` follows the scroll position and the scroller's size; either element may appear later.
 */
export function useVisibleRows(
  scroller: Ref<HTMLElement | null>,
  spacer: Ref<HTMLElement | null>,
  count: () => number,
  pitch: () => number,
  overscan = overscanRows,
) {
  const scrollTop = ref(0)
  const viewHeight = ref(0)
  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => measure()) : null

  function measure() {
    const el = scroller.value
    if (!el) return
    // Whatever stands above the rows inside the scroller (a heading, a page head) scrolls first.
    const offset = spacer.value
      ? spacer.value.getBoundingClientRect().top - el.getBoundingClientRect().top + el.scrollTop
      : 0
    scrollTop.value = el.scrollTop - Math.max(0, offset)
    viewHeight.value = el.clientHeight
  }

  watch(
    [scroller, spacer],
    ([el, rows], [oldEl]) => {
      if (oldEl && oldEl !== el) {
        oldEl.removeEventListener('scroll', measure)
        observer?.unobserve(oldEl)
      }
      if (el && oldEl !== el) {
        el.addEventListener('scroll', measure, { passive: true })
        observer?.observe(el)
      }
      if (el && rows) measure()
    },
    { flush: 'post' },
  )
  onUnmounted(() => {
    scroller.value?.removeEventListener('scroll', measure)
    observer?.disconnect()
  })

  const range = computed(() => visibleRange(count(), pitch(), scrollTop.value, viewHeight.value, overscan))
  return { range, measure }
}
