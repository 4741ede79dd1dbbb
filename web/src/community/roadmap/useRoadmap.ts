// The game's roadmap, loaded with the other public pages, and the seen marker behind the tab's dot.
import { computed, ref, watch, type Ref } from 'vue'
import { LauncherApi } from '../../api/launcher'
import type { GameView, Roadmap } from '../../api/types'
import { errorMessage, isNewerThanSeen, readSeenMarker, writeSeenMarker, type TabName } from '../../helpers'
import type { RequestScope } from '../../composables/useViewRequests'
import { uniqueRoadmap } from './roadmap'

export function useRoadmap(game: () => GameView, activeTab: Ref<TabName>) {
  const roadmap = ref<Roadmap | null>(null)
  const error = ref<string | null>(null)
  const loading = ref(false)
  const seen = ref<string | null>(null)

  const updatedAt = computed(() => roadmap.value?.updatedAt ?? null)
  const roadmapDot = computed(() => activeTab.value !== 'roadmap' && isNewerThanSeen(updatedAt.value, seen.value))

  /** The roadmap, within `scope` (the public pages' load). */
  function load(scope: RequestScope) {
    loading.value = true
    return scope.run(() => LauncherApi.getRoadmap(game().slug), {
      answer: (r) => {
        roadmap.value = uniqueRoadmap(r)
        error.value = null
      },
      error: (e) => (error.value = errorMessage(e, 'Roadmap konnte nicht geladen werden')),
      finish: () => (loading.value = false),
    })
  }

  function reset() {
    roadmap.value = null
    error.value = null
    seen.value = readSeenMarker(game().slug, 'roadmap')
  }

  watch([updatedAt, activeTab], ([date]) => {
    if (activeTab.value !== 'roadmap' || !date || !isNewerThanSeen(date, seen.value)) return
    seen.value = date
    writeSeenMarker(game().slug, 'roadmap', date)
  })

  return { roadmap, error, loading, roadmapDot, load, reset }
}
