// A long unpaged list of rows of different heights, shown in slices: the first `step` entries, and
// `step` more whenever the end of what is shown comes near the view. Each step costs the same however
// long the list is, so a list of 20,000 opens as fast as one of 50.
import { computed, nextTick, onUnmounted, ref, watch, type Ref } from 'vue'

/** How far below the view the end of the slice starts the next one. */
const ahead = '600px'

/** `end` is an element after the rows, rendered while `more` is true. */
export function useShownSlice<T>(list: () => T[], end: Ref<HTMLElement | null>, step: number) {
  const limit = ref(step)
  const shown = computed(() => {
    const all = list()
    return all.length <= limit.value ? all : all.slice(0, limit.value)
  })
  const more = computed(() => list().length > limit.value)

  // Without an observer (tests, an old engine) the first slice stays all there is.
  const observer =
    typeof IntersectionObserver === 'function'
      ? new IntersectionObserver(
          (changes) => {
            if (!changes.some((c) => c.isIntersecting)) return
            limit.value += step
            // An end still in view after the next slice reports again once it is observed anew.
            void nextTick(() => {
              const el = end.value
              if (!el) return
              observer?.unobserve(el)
              observer?.observe(el)
            })
          },
          { rootMargin: `0px 0px ${ahead} 0px` },
        )
      : null
  watch(
    end,
    (el, old) => {
      if (old) observer?.unobserve(old)
      if (el) observer?.observe(el)
    },
    { flush: 'post' },
  )
  onUnmounted(() => observer?.disconnect())

  return { shown, more }
}
