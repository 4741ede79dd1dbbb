// The forum, feedback and the bell against a service that sends far more than asked: lists longer than
// their page, unpaged lists of tens of thousands, repeated ids, texts of a megabyte and letters carrying
// hundreds of combining marks.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { MyFeedback } from '../../src/api/types'
import FeedbackPanel from '../../src/community/feedback/FeedbackPanel.vue'
import NotificationBell from '../../src/components/NotificationBell.vue'
import ForumPanel from '../../src/forum/ForumPanel.vue'
import ForumThreadView from '../../src/forum/ForumThreadView.vue'
import { shownTextLength } from '../../src/helpers/serviceText'
import { settle, type FakeShell } from '../fakeShell'
import { category, game, me, reply, summary, threadPage } from '../forum/sample'
import { notification, setUpShell, tearDown } from './sample'

const megabyte = 'T'.repeat(1 << 20)
const zalgo = 'Z' + '\u0301'.repeat(666)
const ids = (n: number, first = 1) => Array.from({ length: n }, (_, i) => first + i)

const feedbackEntry = (id: number, patch: Partial<MyFeedback> = {}): MyFeedback => ({
  id, gameId: 1, gameName: 'Ember', versionName: '1.0', source: 'GAME', status: 'READ', createdAt: '2024-05-01T10:00:00+00:00',
  lastMessageAt: '2024-05-02T10:00:00+00:00', comment: `Eintrag ${id}`, hasBundle: false, messageCount: 1, unreadReplies: 0,
  ...patch,
})

let shell: FakeShell
beforeEach(() => {
  shell = setUpShell()
  shell.on('api_get_forum_me', () => me())
  shell.on('api_count_unread_notifications', () => 0)
})
afterEach(() => {
  tearDown(shell)
  document.body.innerHTML = ''
})

type Shape = {
  /** The service's answers. */
  serve: () => void
  /** Mounts the view and brings it to the list under test. */
  open: () => Promise<VueWrapper>
  rows: string
}

const forum = async (then?: (w: VueWrapper) => Promise<void>) => {
  const w = mount(ForumPanel, { props: { game: game(), openThread: null }, attachTo: document.body })
  await settle()
  await then?.(w)
  return w
}
const intoCategory = async (w: VueWrapper) => {
  await w.find('.category').trigger('click')
  await settle()
}
const feedbackList = async (entries: MyFeedback[]) => {
  const w = mount(FeedbackPanel, { props: { game: game(), feedback: entries, loadError: null, requestedFeedback: null } })
  await settle()
  return w
}
const bell = async () => {
  const w = mount(NotificationBell, { attachTo: document.body })
  await settle()
  await w.find('.bell-button').trigger('click')
  await settle()
  return w
}
const thread = async () => {
  const w = mount(ForumThreadView, { props: { game: game(), threadId: 11, me: me(), backLabel: 'Forum' }, attachTo: document.body })
  await settle()
  return w
}
const overviewOf = (categories: number[], latest: number[]) => () =>
  shell.on('api_get_forum', () => ({
    categories: categories.map((i) => category({ slug: 'k' + i, name: 'Kategorie ' + i })),
    latest: latest.map((id) => summary(id)),
  }))
const categoryOf = (threads: number[]) => () => {
  overviewOf([1], [])()
  shell.on('api_get_forum_category', () => ({
    category: category({ slug: 'k1' }), threads: threads.map((id) => summary(id)), sort: 'activity', page: 0, size: 25,
    total: threads.length,
  }))
}

// The unpaged lists that grow as their end comes near, with the rows of a slice.
const unpaged: [string, number, Shape][] = [
  ['the forum overview: 20,000 categories', 30,
    { serve: overviewOf(ids(20_000), []), open: () => forum(), rows: '.categories .category' }],
  ['the forum overview: 20,000 latest threads', 50,
    { serve: overviewOf([1], ids(20_000)), open: () => forum(), rows: '.latest-block .thread-row' }],
  ['feedback: 10,000 entries', 50,
    { serve: () => {}, open: () => feedbackList(ids(10_000).map((id) => feedbackEntry(id))), rows: '.feedback-entry' }],
]

describe('lists are shown at most at the size asked for, and unpaged lists in slices', () => {
  it.each<[string, number, Shape]>([
    ['a category: 10,000 threads in a page of 25', 25,
      { serve: categoryOf(ids(10_000)), open: () => forum(intoCategory), rows: '.card-list .thread-row' }],
    ['a thread: 10,000 replies in a page of 50', 50,
      { serve: () => shell.on('api_get_forum_thread', () => threadPage(ids(10_000).map((id) => reply(id)), { size: 50, total: 10_000 })),
        open: thread, rows: '.reply' }],
    ['a thread: 10,000 replies in a page that claims 10,000', 100,
      { serve: () => shell.on('api_get_forum_thread', () => threadPage(ids(10_000).map((id) => reply(id)), { size: 10_000, total: 10_000 })),
        open: thread, rows: '.reply' }],
    ...unpaged,
    ['the bell: 10,000 entries in a page of 20', 20,
      { serve: () => shell.on('api_get_notifications', () => ({ entries: ids(10_000).map((id) => notification(id)), unread: 1, page: 0, size: 20, total: 10_000 })),
        open: bell, rows: '.notification-bell .entry' }],
  ])('%s: %i rows', async (_shape, rows, shape) => {
    shape.serve()
    const w = await shape.open()
    expect(w.findAll(shape.rows)).toHaveLength(rows)
    w.unmount()
  })
})

describe('an unpaged list grows by one slice each time its end comes near the view', () => {
  // The engine's observer, reduced to what the page uses: the marks it watches, and "now in view".
  const watched = new Map<Element, IntersectionObserverCallback>()
  class Observer {
    constructor(private readonly report: IntersectionObserverCallback) {}
    observe = (el: Element) => watched.set(el, this.report)
    unobserve = (el: Element) => watched.delete(el)
    disconnect = () => {}
  }
  const inView = () =>
    [...watched].forEach(([target, report]) =>
      report([{ target, isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver))
  beforeEach(() => vi.stubGlobal('IntersectionObserver', Observer))
  afterEach(() => {
    vi.unstubAllGlobals()
    watched.clear()
  })

  it.each(unpaged)('%s: %i rows a slice', async (_shape, rows, shape) => {
    shape.serve()
    const w = await shape.open()
    expect(w.findAll(shape.rows)).toHaveLength(rows)
    expect(w.find('.show-more').exists()).toBe(false)
    inView()
    await settle()
    expect(w.findAll(shape.rows)).toHaveLength(2 * rows)
    // Still in view after the slice: observed anew, it asks for the next one.
    expect(watched.size).toBeGreaterThan(0)
    inView()
    await settle()
    expect(w.findAll(shape.rows)).toHaveLength(3 * rows)
    w.unmount()
  })

  it('a short overview has no end mark and no empty note', async () => {
    overviewOf([1, 2], [7, 8, 9])()
    const w = await forum()
    expect(w.findAll('.latest-block .thread-row')).toHaveLength(3)
    expect(watched.size).toBe(0)
    expect(w.text()).not.toContain('Noch keine Themen')
    w.unmount()
  })
})

describe('an id repeated in one answer is shown once', () => {
  const repeated = [4711, 4711, 4712]
  it.each<[string, Shape]>([
    ['the forum overview', { serve: overviewOf([1], repeated), open: () => forum(), rows: '.latest-block .thread-row' }],
    ['a category', { serve: categoryOf(repeated), open: () => forum(intoCategory), rows: '.card-list .thread-row' }],
    ['a thread', { serve: () => shell.on('api_get_forum_thread', () => threadPage(repeated.map((id) => reply(id)))), open: thread, rows: '.reply' }],
    ['feedback', { serve: () => {}, open: () => feedbackList(repeated.map((id) => feedbackEntry(id))), rows: '.feedback-entry' }],
    ['the bell', { serve: () => shell.on('api_get_notifications', () => ({ entries: repeated.map((id) => notification(id)), unread: 3, page: 0, size: 20, total: 3 })),
      open: bell, rows: '.notification-bell .entry' }],
  ])('%s', async (_view, shape) => {
    shape.serve()
    const w = await shape.open()
    expect(w.findAll(shape.rows)).toHaveLength(2)
    w.unmount()
  })

  it('a category slug repeated in the overview is one card', async () => {
    shell.on('api_get_forum', () => ({ categories: [category(), category(), category({ slug: 'b' })], latest: [] }))
    const w = await forum()
    expect(w.findAll('.categories .category')).toHaveLength(2)
    w.unmount()
  })
})

describe('every service text is cut where it is shown', () => {
  // Characters shown of a text: the cut keeps `shownTextLength` and adds "…".
  const longest = (w: VueWrapper) => Math.max(...w.findAll('bdi').map((b) => [...b.text()].length))
  it.each<[string, Shape]>([
    ['category names and descriptions, latest titles and authors', {
      serve: () => shell.on('api_get_forum', () => ({
        categories: [category({ name: megabyte, description: megabyte })],
        latest: [summary(1, { title: megabyte, author: { name: megabyte, team: false } })],
      })),
      open: () => forum(), rows: '' }],
    ['a category\'s name in its head and breadcrumb, its threads', {
      serve: () => {
        shell.on('api_get_forum', () => ({ categories: [category({ name: megabyte, description: megabyte })], latest: [] }))
        shell.on('api_get_forum_category', () => ({
          category: category({ name: megabyte, description: megabyte }), threads: [summary(1, { title: megabyte })],
          sort: 'activity', page: 0, size: 25, total: 1,
        }))
      },
      open: () => forum(intoCategory), rows: '' }],
    ['a thread\'s title, category, authors and roadmap item', {
      serve: () => shell.on('api_get_forum_thread', () => threadPage([reply(1, { author: { name: megabyte, team: false } })], {}, {
        title: megabyte, category: { slug: 'ideas', name: megabyte, kind: 'IDEAS' }, author: { name: megabyte, team: false },
        roadmapItem: { key: 'r', title: megabyte, status: 'PLANNED' },
      })),
      open: thread, rows: '' }],
    ['feedback summaries, versions and the game name', {
      serve: () => {},
      open: async () => {
        const w = mount(FeedbackPanel, {
          props: { game: { ...game(), name: megabyte }, feedback: [feedbackEntry(1, { comment: zalgo, versionName: megabyte })], loadError: null, requestedFeedback: null },
        })
        await settle()
        return w
      },
      rows: '' }],
    ['notification texts and game names', {
      serve: () => shell.on('api_get_notifications', () => ({
        entries: ids(20).map((id) => notification(id, { text: 'N'.repeat(100_000), gameName: megabyte })), unread: 20, page: 0, size: 20, total: 20,
      })),
      open: bell, rows: '' }],
  ])('%s', async (_view, shape) => {
    shape.serve()
    const w = await shape.open()
    expect(w.findAll('bdi').length).toBeGreaterThan(0)
    expect(longest(w)).toBeLessThanOrEqual(shownTextLength + 1)
    w.unmount()
  })

  it('a letter carrying 666 combining marks keeps a few', async () => {
    shell.on('api_get_forum', () => ({ categories: [category({ name: zalgo })], latest: [summary(1, { title: zalgo })] }))
    const w = await forum()
    for (const text of [w.find('.category .name').text(), w.find('.thread-row .title').text()]) expect(text.length).toBeLessThan(10)
    w.unmount()
  })
})
