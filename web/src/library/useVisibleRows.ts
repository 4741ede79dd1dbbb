// The slice of a long list of equally tall rows that is in view, plus a few on either side:
// only those are rendered, inside a spacer as tall as the whole list.
import { computed, onMounted, onUnmounted, ref, type Ref } from 'vue'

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

/**
 * `scroller` is the scrolling element, `spacer` the element holding the rows (somewhere inside it).
 * `range` follows the scroll position and the scroller's size.
 */
export function useVisibleRows(
  scroller: Ref<HTMLElement | null>,
  spacer: Ref<HTMLElement | null>,
  count: () => number,
  pitch: number,
) {
  const scrollTop = ref(0)
  const viewHeight = ref(0)
  let observer: ResizeObserver | null = null

  function measure() {
    const el = scroller.value
    if (!el) return
    // The rows' own offset: whatever stands above them in the scroller (a heading) scrolls first.
    const offset = spacer.value ? spacer.value.offsetTop - el.offsetTop : 0
    scrollTop.value = el.scrollTop - Math.max(0, offset)
    viewHeight.value = el.clientHeight
  }

  onMounted(() => {
    const el = scroller.value
    if (!el) return
    el.addEventListener('scroll', measure, { passive: true })
    if (typeof ResizeObserver === 'function') {
      observer = new ResizeObserver(measure)
      observer.observe(el)
    }
    measure()
  })
  onUnmounted(() => {
    scroller.value?.removeEventListener('scroll', measure)
    observer?.disconnect()
  })

  const range = computed(() => visibleRange(count(), pitch, scrollTop.value, viewHeight.value))
  return { range, measure }
}
