// The player's feedback conversations of every game, loaded at most every 30 s unless forced.
import { computed, ref } from 'vue'
import type { LauncherApiType } from '../api/launcher'
import type { MyFeedback } from '../api/types'
import { errorMessage } from '../helpers'

export const feedbackThrottleMs = 30000

export function useFeedbackList(api: Pick<LauncherApiType, 'listMyFeedback'>, now: () => number) {
  const feedback = ref<MyFeedback[]>([])
  const feedbackError = ref<string | null>(null)
  let lastLoad = 0

  const unreadByGame = computed(() => {
    const map = new Map<number, number>()
    for (const f of feedback.value) map.set(f.gameId, (map.get(f.gameId) ?? 0) + Math.max(0, f.unreadReplies ?? 0))
    return map
  })
  const feedbackOf = (gameId: number) => feedback.value.filter((f) => f.gameId === gameId)

  async function loadFeedback(force: boolean) {
    if (!force && now() - lastLoad < feedbackThrottleMs) return
    lastLoad = now()
    try {
      feedback.value = await api.listMyFeedback()
      feedbackError.value = null
    } catch (error) {
      feedbackError.value = errorMessage(error, 'Feedback konnte nicht geladen werden')
      console.warn('Fehler beim Laden des Feedbacks:', error)
    }
  }

  return { feedback, feedbackError, unreadByGame, feedbackOf, loadFeedback }
}
