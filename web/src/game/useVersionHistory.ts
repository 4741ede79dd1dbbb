// The version history of the game's active channel; only the newest load applies its outcome.
import { ref } from 'vue'
import { LauncherApi } from '../api/launcher'
import type { GameVersion, GameView } from '../api/types'
import { appendUnseen, errorMessage } from '../helpers'
import { useViewRequests } from '../composables/useViewRequests'

export function useVersionHistory(game: () => GameView) {
  const requests = useViewRequests()
  const history = ref<GameVersion[]>([])
  const error = ref<string | null>(null)
  const loading = ref(false)

  function load() {
    loading.value = true
    error.value = null
    return requests.load().run(() => LauncherApi.getVersionHistory(game().id, game().activeChannel ?? 'live'), {
      answer: (list) => (history.value = appendUnseen([], list, (v) => v.id ?? v.slug)),
      error: (e) => {
        history.value = []
        error.value = errorMessage(e, 'Update-Verlauf konnte nicht geladen werden')
      },
      finish: () => (loading.value = false),
    })
  }

  return { history, error, loading, load }
}
