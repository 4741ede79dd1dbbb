// One forum category's list of threads, in pages of 25 under the chosen sort. The service's total
// may overstate: rows already shown are skipped, a page longer than asked is cut to 25, and a page that
// adds nothing ends "Mehr laden".
import { computed, ref } from 'vue'
import { LauncherApi } from '../api/launcher'
import type { ForumCategory, ForumThreadSummary } from '../api/types'
import { useViewRequests } from '../composables/useViewRequests'
import { appendUnseen, errorMessage } from '../helpers'

export const categoryPageSize = 25

export function useForumCategory(gameSlug: () => string) {
  const requests = useViewRequests()
  const category = ref<ForumCategory | null>(null)
  const sort = ref('activity')
  const threads = ref<ForumThreadSummary[]>([])
  const total = ref(0)
  const error = ref<string | null>(null)
  const loading = ref(false)
  const exhausted = ref(false)
  let nextPage = 0

  const hasMore = computed(() => !exhausted.value && threads.value.length < total.value)
  const sortOptions = computed(() => {
    const options = [
      { value: 'activity', label: 'Aktivität' },
      { value: 'new', label: 'Neueste' },
    ]
    if (category.value?.kind === 'IDEAS') options.push({ value: 'votes', label: 'Meiste Stimmen' })
    return options
  })

  function fetchPage(append: boolean) {
    const slug = category.value?.slug
    if (!slug) return
    const index = append ? nextPage : 0
    const scope = append ? requests.extend() : requests.load()
    loading.value = true
    const request = () => LauncherApi.getForumCategory(gameSlug(), slug, sort.value, index, categoryPageSize)
    return scope.run(request, {
      answer: (answer) => {
        const before = append ? threads.value : []
        category.value = answer.category
        threads.value = appendUnseen(before, answer.threads.slice(0, categoryPageSize))
        total.value = answer.total
        nextPage = index + 1
        exhausted.value = append && threads.value.length === before.length
        error.value = null
      },
      error: (e) => (error.value = errorMessage(e, 'Themen konnten nicht geladen werden')),
      finish: () => (loading.value = false),
    })
  }

  /** The first page again, under the sort chosen. */
  const load = () => fetchPage(false)
  const more = () => fetchPage(true)

  function open(c: ForumCategory) {
    category.value = c
    sort.value = 'activity'
    threads.value = []
    total.value = 0
    exhausted.value = false
    return load()
  }

  function chooseSort(value: string) {
    if (value === sort.value || !category.value) return
    sort.value = value
    threads.value = []
    exhausted.value = false
    return load()
  }

  return { category, sort, sortOptions, threads, total, error, loading, hasMore, load, more, open, chooseSort }
}
