// The version history of the game's active channel; only the newest load applies its outcome.
import { ref } from 'vue'
import { LauncherApi } from '../api/launcher'
import type { GameVersion, GameView } from '../api/types'
import { errorMessage } from '../helpers'
import { useGeneration } from '../composables/useGeneration'

export function useVersionHistory(game: () => GameView) {
  const generation = useGeneration()
  const history = ref<GameVersion[]>([])
  const error = ref<string | null>(null)
  const loading = ref(false)

  async function load() {
    const ticket = generation.begin()
    loading.value = true
    error.value = null
    try {
      const list = await LauncherApi.getVersionHistory(game().id, game().activeChannel ?? 'live')
      if (generation.isCurrent(ticket)) history.value = list
    } catch (e) {
      if (generation.isCurrent(ticket)) {
        history.value = []
        error.value = errorMessage(e, 'Update-Verlauf konnte nicht geladen werden')
      }
    } finally {
      if (generation.isCurrent(ticket)) loading.value = false
    }
  }

  return { history, error, loading, load }
}
