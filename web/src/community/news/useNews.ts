// The game's news: the first page loads with the other public pages, older pages on request, and
// the seen marker behind the tab's "new" dot.
import { computed, ref, watch, type Ref } from 'vue'
import { LauncherApi } from '../../api/launcher'
import type { GameView, NewsEntry, NewsPage } from '../../api/types'
import { appendUnseen, errorMessage, isNewerThanSeen, readSeenMarker, writeSeenMarker, type TabName } from '../../helpers'
import type { RequestScope, ViewRequests } from '../../composables/useViewRequests'
import { newsEntryKey, newsPageSize } from './news'

/** The entries of a page as taken: at most the size asked for, each once after those held. */
const withPage = (entries: NewsEntry[], page: NewsPage) =>
  appendUnseen(entries, (page.entries ?? []).slice(0, newsPageSize), newsEntryKey)

/** `requests` are those of the public pages: a next page extends their newest load. */
export function useNews(game: () => GameView, activeTab: Ref<TabName>, requests: ViewRequests) {
  const entries = ref<NewsEntry[]>([])
  const total = ref(0)
  const error = ref<string | null>(null)
  const loading = ref(false)
  const seen = ref<string | null>(null)
  const seenBefore = ref<string | null>(null)

  const newestDate = computed(() => entries.value[0]?.date ?? null)
  const newsDot = computed(() => activeTab.value !== 'news' && isNewerThanSeen(newestDate.value, seen.value))

  const failed = (e: unknown) => errorMessage(e, 'Neuigkeiten konnten nicht geladen werden')

  /** The first page, within `scope` (the public pages' load). */
  function load(scope: RequestScope) {
    loading.value = true
    return scope.run(() => LauncherApi.getGameNews(game().slug, 0, newsPageSize), {
      answer: (page) => {
        entries.value = withPage([], page)
        total.value = Math.max(0, page.total ?? 0)
        error.value = null
      },
      error: (e) => (error.value = failed(e)),
      finish: () => (loading.value = false),
    })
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
      error: (e) => (error.value = failed(e)),
      finish: () => (loading.value = false),
    })
  }

  function reset() {
    entries.value = []
    total.value = 0
    error.value = null
    seen.value = readSeenMarker(game().slug, 'news')
    seenBefore.value = null
  }

  watch([newestDate, activeTab], ([date, tab], [, previousTab]) => {
    if (tab !== 'news') return
    // Each visit of the tab marks only what arrived since the one before.
    if (previousTab !== 'news') seenBefore.value = null
    if (!date || !isNewerThanSeen(date, seen.value)) return
    seenBefore.value = seen.value
    seen.value = date
    writeSeenMarker(game().slug, 'news', date)
  })

  return { entries, total, error, loading, seenBefore, newsDot, load, loadMore, reset }
}
