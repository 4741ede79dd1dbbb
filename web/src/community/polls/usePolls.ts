// The game's polls, which belong to its installed version; only the newest load replaces the list.
import { ref } from 'vue'
import { LauncherApi } from '../../api/launcher'
import type { Poll } from '../../api/types'
import { appendUnseen } from '../../helpers'
import { useViewRequests } from '../../composables/useViewRequests'

export function usePolls(gameId: () => number) {
  const requests = useViewRequests()
  const polls = ref<Poll[]>([])
  let loadedAt = 0

  function load() {
    loadedAt = Date.now()
    return requests.load().run(() => LauncherApi.getPolls(gameId()), {
      // A key the service repeats is one poll: answering it must not mark another.
      answer: (list) => (polls.value = appendUnseen([], list, (p) => p.key)),
      // A failure keeps the list that is shown.
      error: (error) => console.warn('Umfragen nicht geladen:', error),
    })
  }

  /** A poll the overview changed (a vote) replaces the entry with its key. */
  function replace(poll: Poll) {
    polls.value = polls.value.map((p) => (p.key === poll.key ? poll : p))
  }

  const isStale = (now: number, limitMs: number) => now - loadedAt >= limitMs

  return { polls, load, replace, isStale }
}
