// A game's public pages: news, roadmap and the forum overview the overview tab summarises load side
// by side under one generation, so a reset drops every answer still in flight.
import { ref, type Ref } from 'vue'
import { LauncherApi } from '../api/launcher'
import type { ForumOverview, GameView } from '../api/types'
import type { TabName } from '../helpers'
import { useViewRequests } from '../composables/useViewRequests'
import { uniqueOverview } from '../forum/overview'
import { useNews } from '../community/news/useNews'
import { useRoadmap } from '../community/roadmap/useRoadmap'

export function usePublicPages(game: () => GameView, activeTab: Ref<TabName>) {
  const requests = useViewRequests()
  const news = useNews(game, activeTab, requests)
  const roadmap = useRoadmap(game, activeTab)
  const forumOverview = ref<ForumOverview | null>(null)
  let loadedAt = 0

  async function load() {
    const scope = requests.load()
    loadedAt = Date.now()
    await Promise.all([
      news.load(scope),
      roadmap.load(scope),
      scope.run(() => LauncherApi.getForum(game().slug), {
        answer: (f) => (forumOverview.value = uniqueOverview(f)),
        error: (e) => console.warn('Forum für die Übersicht nicht geladen:', e),
      }),
    ])
  }

  /** Forgets everything of pages that went away and reads the seen markers. */
  function reset() {
    requests.moveOn()
    news.reset()
    roadmap.reset()
    forumOverview.value = null
  }

  const isStale = (now: number, limitMs: number) => now - loadedAt >= limitMs

  return { news, roadmap, forumOverview, load, reset, isStale }
}
