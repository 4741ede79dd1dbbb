// Service text in the launcher's own views: isolated for direction, counts never below 0.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, expect, it } from 'vitest'
import { toGameView } from '../../src/api/launcher'
import type { GameView, MyFeedback, Roadmap, RoadmapItem } from '../../src/api/types'
import FeedbackPanel from '../../src/community/feedback/FeedbackPanel.vue'
import RoadmapPanel from '../../src/community/roadmap/RoadmapPanel.vue'
import GameHero from '../../src/game/GameHero.vue'
import OverviewTab from '../../src/game/OverviewTab.vue'
import LibraryHome from '../../src/library/LibraryHome.vue'
import LibrarySidebar from '../../src/library/LibrarySidebar.vue'
import { settle, type FakeShell } from '../fakeShell'
import { isolatedEverywhere, longWord, rlo, setUpShell, tearDown } from './sample'

const installed = { versionSlug: 'v1', versionName: rlo } as unknown as Parameters<typeof toGameView>[1]
const game = (): GameView =>
  ({
    ...toGameView({ id: 1, name: rlo, slug: 'ember', publicPage: true, tagline: rlo } as never, installed),
    currentVersion: { name: rlo },
    activeChannel: rlo,
  }) as unknown as GameView

const item = (key: string, voteCount: number): RoadmapItem => ({
  key, title: rlo, description: null, status: 'IN_PROGRESS', ideas: [{ threadId: 5, slug: '', title: rlo, voteCount }],
})
const roadmap: Roadmap = {
  updatedAt: null,
  milestones: [
    { key: 'd', title: rlo, target: rlo, description: null, status: 'DONE', versionName: rlo, items: [item('a', -1)] },
    { key: 'n', title: rlo, target: `${rlo} ${longWord}`, description: null, status: 'IN_PROGRESS', versionName: null, items: [item('b', -1)] },
  ],
  later: [item('l', -3)],
} as Roadmap
const feedback: MyFeedback = {
  id: 7, gameId: 1, gameName: rlo, versionName: rlo, source: 'GAME', status: 'READ', createdAt: '2024-05-01T10:00:00+00:00',
  lastMessageAt: '2024-05-02T10:00:00+00:00', comment: rlo, hasBundle: false, messageCount: 3, unreadReplies: -2,
}

let shell: FakeShell
beforeEach(() => {
  shell = setUpShell()
})
afterEach(() => tearDown(shell))

const views: [string, () => VueWrapper][] = [
  ['the roadmap', () => mount(RoadmapPanel, { props: { game: game(), roadmap, loadError: null, isLoading: false } })],
  ['the feedback list', () => mount(FeedbackPanel, { props: { game: game(), feedback: [feedback], loadError: null, requestedFeedback: null } })],
  ['the overview', () =>
    mount(OverviewTab, {
      props: {
        game: { ...game(), hasUpdate: true }, selectedChannel: 'live', feedback: [], unreadReplies: 0,
        newsEntries: [{ type: 'RELEASE', slug: null, title: null, summary: rlo, versionName: rlo, platforms: [], releaseNotes: null, date: '2024-05-01T10:00:00+00:00' }],
        newsTotal: 1, newsError: null, newsLoading: false, roadmap, forumOverview: null, polls: [],
        versionHistory: [{ id: 1, gameId: 1, name: rlo, slug: 'v1', createdAt: '2024-05-01T10:00:00+00:00' } as never], historyError: null, historyLoading: false,
      },
    })],
  ['the game hero', () =>
    mount(GameHero, {
      props: { game: { ...game(), version: rlo }, channels: [rlo], selectedChannel: rlo, isLoadingVersions: false, channelError: null, downloadActive: false, compact: false },
    })],
  ['the library home', () =>
    mount(LibraryHome, {
      props: { games: [{ ...game(), version: rlo }], loading: false, loadError: null, unreadByGame: new Map(), redeem: { code: '', busy: false, success: null, error: null } },
    })],
  ['the sidebar', () =>
    mount(LibrarySidebar, {
      props: { user: { username: rlo } as never, games: [game()], selectedGame: null, view: 'home', unreadByGame: new Map() },
      global: { stubs: { NotificationBell: true } },
    })],
]

it.each(views)('%s isolates every service text', async (_view, mountView) => {
  const w = mountView()
  await settle()
  const { found, loose } = isolatedEverywhere(w.element, rlo)
  expect(loose).toEqual([])
  expect(found).toBeGreaterThan(0)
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
