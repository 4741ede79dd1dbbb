// An unpaged list from the service (a roadmap, the polls, a version history, the forum overview, the
// feedback) can hold thousands of entries of uneven height: it is shown a slice at a time, and each
// `more` adds the next slice. Each slice costs the same however long the list is.
import { reactive } from 'vue'

/** Entries a slice adds. */
export const sliceStep = 20

/** Slices of several lists of one view, each named (a nested list by its parent's key). */
export function useSlices(step = sliceStep) {
  const limits = reactive(new Map<string, number>())
  const limit = (name: string) => limits.get(name) ?? step
  return {
    /** The entries of `items` shown under `name`. */
    shown<T>(name: string, items: readonly T[] | null | undefined): readonly T[] {
      const list = items ?? []
      const n = limit(name)
      return list.length > n ? list.slice(0, n) : list
    },
    limit,
    more(name: string) {
      limits.set(name, limit(name) + step)
    },
  }
}
