// Service text in the launcher's own views: isolated for direction, cut to its shown length, counts never below 0.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { toGameView } from '../../src/api/launcher'
import type { GameView, MyFeedback, NewsEntry, Roadmap, RoadmapItem } from '../../src/api/types'
import FeedbackPanel from '../../src/community/feedback/FeedbackPanel.vue'
import RoadmapPanel from '../../src/community/roadmap/RoadmapPanel.vue'
import NewsPanel from '../../src/community/news/NewsPanel.vue'
import NewsPost from '../../src/community/news/NewsPost.vue'
import PollsSection from '../../src/community/polls/PollsSection.vue'
import GameHero from '../../src/game/GameHero.vue'
import GameTabBar from '../../src/game/GameTabBar.vue'
import { gameTabs } from '../../src/game/tabs'
import OverviewTab from '../../src/game/OverviewTab.vue'
import LibraryHome from '../../src/library/LibraryHome.vue'
import LibrarySidebar from '../../src/library/LibrarySidebar.vue'
import { shownMarksPerCharacter, shownTextLength } from '../../src/helpers/serviceText'
import { settle, type FakeShell } from '../fakeShell'
import { isolatedEverywhere, longWord, poll, rlo, setUpShell, tearDown } from './sample'

// The records of every view, each service text `text` (a right-to-left override, a megabyte, a mark pile).
const records = (text: string) => {
  const installed = { versionSlug: 'v1', versionName: text } as unknown as Parameters<typeof toGameView>[1]
  const game = (): GameView =>
    ({
      ...toGameView({ id: 1, name: text, slug: 'ember', publicPage: true, tagline: text } as never, installed),
      currentVersion: { name: text },
      activeChannel: text,
    }) as unknown as GameView
  const item = (key: string, voteCount: number): RoadmapItem => ({
    key, title: text, description: null, status: 'IN_PROGRESS', ideas: [{ threadId: 5, slug: '', title: text, voteCount }],
  })
  const roadmap: Roadmap = {
    updatedAt: null,
    milestones: [
      { key: 'd', title: text, target: text, description: null, status: 'DONE', versionName: text, items: [item('a', -1)] },
      { key: 'n', title: text, target: `${text} ${longWord}`, description: null, status: 'IN_PROGRESS', versionName: null, items: [item('b', -1)] },
    ],
    later: [item('l', -3)],
  } as Roadmap
  const feedback: MyFeedback = {
    id: 7, gameId: 1, gameName: text, versionName: text, source: 'GAME', status: 'READ', createdAt: '2024-05-01T10:00:00+00:00',
    lastMessageAt: '2024-05-02T10:00:00+00:00', comment: text, hasBundle: false, messageCount: 3, unreadReplies: -2,
  }
  const entry: NewsEntry = {
    type: 'RELEASE', slug: null, title: null, summary: text, versionName: text, platforms: [text], releaseNotes: null,
    date: '2024-05-01T10:00:00+00:00',
  }
  return { game, roadmap, feedback, entry }
}
const { game, roadmap, feedback } = records(rlo)

let shell: FakeShell
beforeEach(() => {
  shell = setUpShell()
})
afterEach(() => tearDown(shell))

const views = (text: string): [string, () => VueWrapper][] => {
  const { game, roadmap, feedback, entry } = records(text)
  return [
  ['the roadmap', () => mount(RoadmapPanel, { props: { game: game(), roadmap, loadError: null, isLoading: false } })],
  ['the feedback list', () => mount(FeedbackPanel, { props: { game: game(), feedback: [feedback], loadError: null, requestedFeedback: null } })],
  ['the overview', () =>
    mount(OverviewTab, {
      props: {
        game: { ...game(), hasUpdate: true }, selectedChannel: 'live', feedback: [], unreadReplies: 0,
        newsEntries: [entry],
        newsTotal: 1, newsError: null, newsLoading: false, roadmap, forumOverview: null, polls: [],
        versionHistory: [{ id: 1, gameId: 1, name: text, slug: 'v1', createdAt: '2024-05-01T10:00:00+00:00' } as never], historyError: null, historyLoading: false,
      },
    })],
  ['the game hero', () =>
    mount(GameHero, {
      props: { game: { ...game(), version: text }, channels: [text], selectedChannel: text, isLoadingVersions: false, channelError: null, downloadActive: false, compact: false },
    })],
  ['the library home', () =>
    mount(LibraryHome, {
      props: { games: [{ ...game(), version: text }], loading: false, loadError: null, unreadByGame: new Map(), redeem: { code: '', busy: false, success: null, error: null } },
    })],
  ['a news post', () =>
    mount(NewsPost, {
      props: {
        post: { slug: 'p', title: text, summary: text, body: 'Text', versionName: text, platforms: [text], releaseNotes: null,
          publishedAt: '2024-05-01T10:00:00+00:00', updatedAt: '2024-05-01T10:00:00+00:00' },
      },
    })],
  ['the news list', () =>
    mount(NewsPanel, {
      props: { game: game(), entries: [entry, { ...entry, type: 'POST', slug: 'p', title: text }], total: 2, loadError: null, isLoading: false, seenBefore: null, requestedPost: null },
    })],
  ['the polls', () =>
    mount(PollsSection, {
      props: { gameId: 1, polls: [poll('p', { question: text, options: [{ key: 'a', label: text }] }), poll('q', { open: false, results: { participants: 1, options: [{ key: 'a', label: text, votes: 1 }] } })] },
    })],
  ['the sidebar', () =>
    mount(LibrarySidebar, {
      props: { user: { username: text } as never, games: [game()], selectedGame: null, view: 'home', unreadByGame: new Map() },
      global: { stubs: { NotificationBell: true } },
    })],
]
}

it.each(views(rlo))('%s isolates every service text', async (_view, mountView) => {
  const w = mountView()
  await settle()
  const { found, loose } = isolatedEverywhere(w.element, rlo)
  expect(loose).toEqual([])
  expect(found).toBeGreaterThan(0)
})

// A megabyte after the override, and a letter carrying 666 combining marks.
const oversized = [
  ['a megabyte', `${rlo}${'x'.repeat(1 << 20)}`],
  ['666 combining marks', `${rlo}Z${'\u0301'.repeat(666)}`],
] as const

/** The longest text node and attribute value below `root` in code points, and the longest run of marks. */
function extent(root: Element): { text: number; attribute: number; marks: number } {
  let text = 0
  let attribute = 0
  let marks = 0
  const measure = (value: string) => {
    for (const run of value.match(/\p{M}+/gu) ?? []) marks = Math.max(marks, [...run].length)
    return [...value].length
  }
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
  for (let node = walker.nextNode(); node; node = walker.nextNode()) text = Math.max(text, measure(node.nodeValue ?? ''))
  for (const el of [root, ...root.querySelectorAll('*')])
    for (const a of el.attributes) attribute = Math.max(attribute, measure(a.value))
  return { text, attribute, marks }
}

// Views whose texts are cut here; the tab bar holds the name only in its label.
const cutViews = (text: string): [string, () => VueWrapper][] => [
  ...views(text),
  ['the tab bar', () =>
    mount(GameTabBar, { props: { gameName: text, tabs: gameTabs, active: 'overview', marks: {} } })],
]

describe.each(oversized)('a service text of %s', (_shape, text) => {
  it.each(cutViews(text))('%s shows it cut, with a few marks per letter', async (_view, mountView) => {
    const w = mountView()
    await settle()
    const { text: longest, attribute, marks } = extent(w.element)
    // The cut text and "…", plus the launcher's words around it in a label.
    expect(longest).toBeLessThanOrEqual(shownTextLength + 1 + 40)
    expect(attribute).toBeLessThanOrEqual(shownTextLength + 1 + 40)
    expect(marks).toBeLessThanOrEqual(shownMarksPerCharacter)
  })
})

it('shows vote counts below 0 as 0', () => {
  const w = mount(RoadmapPanel, { props: { game: game(), roadmap, loadError: null, isLoading: false } })
  const ideas = w.findAll('.idea').map((b) => b.text())
  expect(ideas.some((t) => t.includes('-'))).toBe(false)
  expect(ideas.filter((t) => t.includes('0 Stimmen'))).toHaveLength(2)
})

it('a negative count of new replies shows no pill', () => {
  const w = mount(FeedbackPanel, { props: { game: game(), feedback: [feedback], loadError: null, requestedFeedback: null } })
  expect(w.find('.unread-pill').exists()).toBe(false)
  expect(w.find('.entry-meta').text()).toBe(`Im Spiel · Version ${rlo} · 3 Nachrichten`)
})

it("a list's decode failure reaches the screen as the core wrote it", () => {
  // The core names a list target with the entities written out; the page shows them as text, once.
  const text = 'Received `text/html` content type response that cannot be converted to `list&lt;models::MyFeedbackResponse&gt;`'
  const w = mount(FeedbackPanel, { props: { game: game(), feedback: [], loadError: text, requestedFeedback: null } })
  expect(w.find('.text-error').text()).toBe(text)
  expect(w.find('.text-error').element.innerHTML).toContain('&amp;lt;')
})
