// The game's polls, which belong to its installed version; only the newest load replaces the list.
import { ref } from 'vue'
import { LauncherApi } from '../../api/launcher'
import type { Poll } from '../../api/types'
import { useGeneration } from '../../composables/useGeneration'

export function usePolls(gameId: () => number) {
  const generation = useGeneration()
  const polls = ref<Poll[]>([])
  let loadedAt = 0

  async function load() {
    const ticket = generation.begin()
    loadedAt = Date.now()
    try {
      const list = await LauncherApi.getPolls(gameId())
      if (generation.isCurrent(ticket)) polls.value = list
    } catch (error) {
      // A failure keeps the list that is shown.
      console.warn('Umfragen nicht geladen:', error)
    }
  }

  /** Another game: its polls start empty and older answers are dropped. */
  function clear() {
    generation.invalidate()
    polls.value = []
  }

  /** A poll the overview changed (a vote) replaces the entry with its key. */
  function replace(poll: Poll) {
    polls.value = polls.value.map((p) => (p.key === poll.key ? poll : p))
  }

  const isStale = (now: number, limitMs: number) => now - loadedAt >= limitMs

  return { polls, load, clear, replace, isStale }
}
