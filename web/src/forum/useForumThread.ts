// One forum thread as the thread view shows it: its pages of replies and the actions on it (reply,
// vote, edit, delete). Every answer applies only to the thread it was asked for, and the service's
// totals are never trusted to end a loop.
import { computed, nextTick, ref, watch } from 'vue'
import { LauncherApi } from '../api/launcher'
import type { ForumReply, ForumThread, ForumThreadDetail } from '../api/types'
import { useViewRequests } from '../composables/useViewRequests'
import { appendUnseen, errorMessage } from '../helpers'

export type Target = 'thread' | number

// A page size the service gives as 0 or less would page forever: such pages count as 50. A page is
// never shown longer than 100 replies, whatever size the service claims.
const maxPageSize = 100
const sizeOf = (page: ForumThread | null) => (page && page.size > 0 ? Math.min(page.size, maxPageSize) : 50)
/** The replies of one page, at most as many as its size. */
const repliesOf = (page: ForumThread) => page.replies.slice(0, sizeOf(page))
/** Pages a reload after a reply asks for at most. */
export const maxReloadPages = 20

export function useForumThread(
  gameSlug: () => string,
  threadId: () => number,
  on: { changed: () => void; gone: () => void },
) {
  const requests = useViewRequests()
  const page = ref<ForumThread | null>(null)
  const replies = ref<ForumReply[]>([])
  const loadError = ref<string | null>(null)
  const loading = ref(false)
  // The last "Weitere Antworten" added nothing: the service's total overstates.
  const exhausted = ref(false)
  const actionError = ref<{ slot: string; text: string } | null>(null)
  const busy = ref(false)
  const replyDraft = ref('')
  const editTarget = ref<Target | null>(null)
  const titleDraft = ref('')
  const bodyDraft = ref('')
  const deleteTarget = ref<Target | null>(null)

  const thread = computed<ForumThreadDetail | null>(() => page.value?.thread ?? null)
  const total = computed(() => page.value?.total ?? 0)
  const size = computed(() => sizeOf(page.value))
  const hasMore = computed(() => !exhausted.value && replies.value.length < total.value)

  const errorAt = (slot: string) => (actionError.value?.slot === slot ? actionError.value.text : null)
  const fail = (slot: string, fallback: string) => (error: unknown) => {
    actionError.value = { slot, text: errorMessage(error, fallback) }
  }
  const fetchPage = (index: number) => LauncherApi.getForumThread(gameSlug(), threadId(), index)

  /** Pages 0 to count-1, ending early at a page that is short, empty or brings nothing new. */
  function loadPages(count: number) {
    loading.value = true
    const gather = async (live: () => boolean) => {
      let gathered: ForumReply[] = []
      let last: ForumThread | null = null
      for (let index = 0; index < count && live(); index++) {
        const answer = await fetchPage(index)
        const before = gathered.length
        const pageReplies = repliesOf(answer)
        gathered = appendUnseen(gathered, pageReplies)
        last = answer
        const added = gathered.length - before
        if (added === 0 || pageReplies.length < sizeOf(answer) || gathered.length >= answer.total) break
      }
      return { last, gathered }
    }
    return requests.load().run(gather, {
      answer: ({ last, gathered }) => {
        if (!last) return
        page.value = last
        replies.value = gathered
        loadError.value = null
        exhausted.value = false
      },
      error: (error) => (loadError.value = errorMessage(error, 'Thema konnte nicht geladen werden')),
      finish: () => (loading.value = false),
    })
  }

  const reload = () => loadPages(Math.max(1, Math.ceil(replies.value.length / size.value)))

  function moreReplies() {
    if (!page.value || loading.value) return
    const pageSize = size.value
    const index = Math.floor(replies.value.length / pageSize)
    const before = replies.value.length
    loading.value = true
    return requests.extend().run(() => fetchPage(index), {
      answer: (answer) => {
        page.value = answer
        // The last, partly shown page is replaced, so no reply shows twice.
        replies.value = appendUnseen(replies.value.slice(0, index * pageSize), repliesOf(answer))
        if (replies.value.length <= before) exhausted.value = true
      },
      error: fail('more', 'Antworten konnten nicht geladen werden'),
      finish: () => (loading.value = false),
    })
  }

  /** Runs an action on the thread shown; `busy` holds its buttons meanwhile. */
  function act<T>(request: () => Promise<T>, answer: (value: T) => unknown, slot: string, fallback: string) {
    busy.value = true
    actionError.value = null
    return requests.view().run(request, { answer, error: fail(slot, fallback), finish: () => (busy.value = false) })
  }

  /** The service's thread changed (the panel reloads its lists later), whichever view is shown by then. */
  const changing = async <T>(request: Promise<T>) => {
    const value = await request
    on.changed()
    return value
  }

  function sendReply() {
    if (busy.value || !page.value) return
    const text = replyDraft.value.trim()
    if (!text) {
      actionError.value = { slot: 'reply', text: 'Bitte schreib erst etwas.' }
      return
    }
    // Up to the last page, where the reply lands, but never more than the pages shown and one more:
    // a total of a million replies (honest or not) must not load them all.
    const shownPages = Math.max(1, Math.ceil(replies.value.length / size.value))
    const pages = Math.min(Math.floor(total.value / size.value) + 1, shownPages + 1, maxReloadPages)
    const send = () => changing(LauncherApi.replyToForumThread(gameSlug(), threadId(), text))
    return act(send, async (reply) => {
      replyDraft.value = ''
      await loadPages(pages)
      await nextTick()
      // A reply beyond the pages loaded leaves the view where it is.
      document.getElementById('antwort-' + reply.id)?.scrollIntoView({ block: 'center', behavior: 'smooth' })
    }, 'reply', 'Antwort konnte nicht gesendet werden')
  }

  function vote(wanted: boolean) {
    if (!page.value || busy.value) return
    const send = () => changing(LauncherApi.voteOnIdea(gameSlug(), threadId(), wanted))
    return act(send, (answer) => {
      if (!page.value) return
      page.value.thread.voteCount = answer.voteCount
      if (page.value.viewer) page.value.viewer.voted = answer.voted
    }, 'vote', 'Stimme konnte nicht gezählt werden')
  }

  function startEdit(target: Target) {
    actionError.value = null
    deleteTarget.value = null
    editTarget.value = target
    if (target === 'thread') {
      titleDraft.value = thread.value?.title ?? ''
      bodyDraft.value = thread.value?.body ?? ''
    } else {
      bodyDraft.value = replies.value.find((r) => r.id === target)?.body ?? ''
    }
  }

  function saveEdit() {
    const target = editTarget.value
    if (target === null || !page.value || busy.value) return
    const title = titleDraft.value.replace(/\s+/g, ' ').trim()
    const body = bodyDraft.value.trim()
    if (!body || (target === 'thread' && !title)) {
      const text = target === 'thread' ? 'Titel und Text dürfen nicht leer sein.' : 'Der Text darf nicht leer sein.'
      actionError.value = { slot: 'edit', text }
      return
    }
    const slug = gameSlug()
    const id = threadId()
    const fallback = 'Konnte nicht gespeichert werden'
    if (target === 'thread') {
      return act(() => changing(LauncherApi.updateForumThread(slug, id, title, body)), (updated) => {
        if (page.value) page.value.thread = updated
        editTarget.value = null
      }, 'edit', fallback)
    }
    return act(() => LauncherApi.updateForumReply(slug, id, target, body), (updated) => {
      replies.value = replies.value.map((r) => (r.id === updated.id ? updated : r))
      editTarget.value = null
    }, 'edit', fallback)
  }

  function confirmDelete() {
    const target = deleteTarget.value
    if (target === null || !page.value || busy.value) return
    const hadReplies = (thread.value?.replyCount ?? 0) > 0
    const slug = gameSlug()
    const id = threadId()
    const send = () =>
      changing(target === 'thread' ? LauncherApi.deleteForumThread(slug, id) : LauncherApi.deleteForumReply(slug, id, target))
    return act(send, () => {
      // A thread without replies is gone; with replies it stays, marked as deleted.
      if (target === 'thread' && !hadReplies) return on.gone()
      deleteTarget.value = null
      return reload()
    }, target === 'thread' ? 'thread' : 'reply-' + target, 'Konnte nicht gelöscht werden')
  }

  watch(
    () => [gameSlug(), threadId()] as const,
    () => {
      requests.moveOn()
      page.value = null
      replies.value = []
      loading.value = false
      busy.value = false
      actionError.value = null
      editTarget.value = null
      deleteTarget.value = null
      replyDraft.value = ''
      void loadPages(1)
    },
    { immediate: true },
  )

  return {
    page, replies, thread, total, hasMore, loadError, loading, busy, replyDraft, editTarget, titleDraft, bodyDraft,
    deleteTarget, errorAt, moreReplies, sendReply, vote, startEdit, saveEdit, confirmDelete,
  }
}
