// The game's public pages: the first news pages, the roadmap and the forum overview load side by
// side under one generation, with the seen markers that drive the tabs' "new" dots.
import { computed, ref, watch, type Ref } from 'vue'
import { LauncherApi } from '../../api/launcher'
import type { ForumOverview, GameView, NewsEntry, NewsPage, Roadmap } from '../../api/types'
import { appendUnseen, errorMessage, isNewerThanSeen, readSeenMarker, writeSeenMarker, type TabName } from '../../helpers'
import { useViewRequests } from '../../composables/useViewRequests'
import { uniqueRoadmap } from '../roadmap/roadmap'

export const newsPageSize = 10

/** One entry's identity in the list (its key in the view). */
export const newsEntryKey = (entry: NewsEntry) => `${entry.type}-${entry.slug ?? entry.versionName}`

/** The entries of a page as taken: at most the size asked for, each once after those held. */
const withPage = (entries: NewsEntry[], page: NewsPage) =>
  appendUnseen(entries, (page.entries ?? []).slice(0, newsPageSize), newsEntryKey)

export function useNews(game: () => GameView, activeTab: Ref<TabName>) {
  const requests = useViewRequests()
  const entries = ref<NewsEntry[]>([])
  const total = ref(0)
  const error = ref<string | null>(null)
  const loading = ref(false)
  const roadmap = ref<Roadmap | null>(null)
  const roadmapError = ref<string | null>(null)
  const roadmapLoading = ref(false)
  const forumOverview = ref<ForumOverview | null>(null)
  const seen = ref<string | null>(null)
  const seenBefore = ref<string | null>(null)
  const roadmapSeen = ref<string | null>(null)
  let loadedAt = 0

  const newestDate = computed(() => entries.value[0]?.date ?? null)
  const roadmapUpdatedAt = computed(() => roadmap.value?.updatedAt ?? null)
  const newsDot = computed(() => activeTab.value !== 'news' && isNewerThanSeen(newestDate.value, seen.value))
  const roadmapDot = computed(
    () => activeTab.value !== 'roadmap' && isNewerThanSeen(roadmapUpdatedAt.value, roadmapSeen.value),
  )

  const newsFailed = (e: unknown) => errorMessage(e, 'Neuigkeiten konnten nicht geladen werden')

  async function load() {
    const scope = requests.load()
    loadedAt = Date.now()
    loading.value = true
    roadmapLoading.value = true
    const slug = game().slug
    await Promise.all([
      scope.run(() => LauncherApi.getGameNews(slug, 0, newsPageSize), {
        answer: (page) => {
          entries.value = withPage([], page)
          total.value = Math.max(0, page.total ?? 0)
          error.value = null
        },
        error: (e) => (error.value = newsFailed(e)),
        finish: () => (loading.value = false),
      }),
      scope.run(() => LauncherApi.getRoadmap(slug), {
        answer: (r) => {
          roadmap.value = uniqueRoadmap(r)
          roadmapError.value = null
        },
        error: (e) => (roadmapError.value = errorMessage(e, 'Roadmap konnte nicht geladen werden')),
        finish: () => (roadmapLoading.value = false),
      }),
      scope.run(() => LauncherApi.getForum(slug), {
        answer: (f) => (forumOverview.value = f),
        error: (e) => console.warn('Forum für die Übersicht nicht geladen:', e),
      }),
    ])
  }

  // The next page extends the newest load and is dropped when a reset came in between.
  function loadMore() {
    loading.value = true
    const index = Math.floor(entries.value.length / newsPageSize)
    return requests.extend().run(() => LauncherApi.getGameNews(game().slug, index, newsPageSize), {
      answer: (page) => {
        const before = entries.value
        entries.value = withPage(before, page)
        // A page that adds nothing ends the list, whatever total the service names.
        total.value = entries.value === before ? before.length : Math.max(0, page.total ?? 0)
      },
      error: (e) => (error.value = newsFailed(e)),
      finish: () => (loading.value = false),
    })
  }

  /** Forgets everything of the previous game (or of pages that went away) and reads its markers. */
  function reset() {
    requests.moveOn()
    entries.value = []
    total.value = 0
    error.value = null
    roadmap.value = null
    roadmapError.value = null
    forumOverview.value = null
    seen.value = readSeenMarker(game().slug, 'news')
    seenBefore.value = null
    roadmapSeen.value = readSeenMarker(game().slug, 'roadmap')
  }

  const isStale = (now: number, limitMs: number) => now - loadedAt >= limitMs

  watch([newestDate, activeTab], ([date, tab], [, previousTab]) => {
    if (tab !== 'news') return
    // Each visit of the tab marks only what arrived since the one before.
    if (previousTab !== 'news') seenBefore.value = null
    if (!date || !isNewerThanSeen(date, seen.value)) return
    seenBefore.value = seen.value
    seen.value = date
    writeSeenMarker(game().slug, 'news', date)
  })

  watch([roadmapUpdatedAt, activeTab], ([updatedAt]) => {
    if (activeTab.value !== 'roadmap' || !updatedAt || !isNewerThanSeen(updatedAt, roadmapSeen.value)) return
    roadmapSeen.value = updatedAt
    writeSeenMarker(game().slug, 'roadmap', updatedAt)
  })

  return {
    entries, total, error, loading, roadmap, roadmapError, roadmapLoading, forumOverview, seenBefore,
    newsDot, roadmapDot, load, loadMore, reset, isStale,
  }
}
