// The game page's tabs, in the tab bar's order: one row per tab names it, labels it, says whether it
// needs the game's public pages, gives its panel, how that panel lives and what it is handed. The
// tab bar, the page's counters, its panels and its fallback without public pages all read this table.
import type { Component, Ref } from 'vue'
import type { GameView, MyFeedback, Poll } from '../api/types'
import FeedbackPanel from '../community/feedback/FeedbackPanel.vue'
import NewsPanel from '../community/news/NewsPanel.vue'
import type { usePolls } from '../community/polls/usePolls'
import RoadmapPanel from '../community/roadmap/RoadmapPanel.vue'
import ForumPanel from '../forum/ForumPanel.vue'
import { formatNewReplies } from '../helpers'
import OverviewTab from './OverviewTab.vue'
import type { usePublicPages } from './usePublicPages'
import type { useVersionHistory } from './useVersionHistory'

/** What the page hands its panels: its inputs, its data and its navigation. */
export interface GamePage {
  readonly game: GameView
  readonly selectedChannel: string
  readonly feedback: MyFeedback[]
  readonly feedbackError: string | null
  readonly unreadReplies: number
  publicPages: ReturnType<typeof usePublicPages>
  polls: ReturnType<typeof usePolls>
  history: ReturnType<typeof useVersionHistory>
  postToOpen: Ref<string | null>
  threadToOpen: Ref<number | null>
  threadOrigin: Ref<'roadmap' | 'overview'>
  feedbackToOpen: Ref<number | null>
  selectTab(tab: TabName): void
  openNewsPost(slug: string): void
  openForumThread(threadId: number, origin: 'roadmap' | 'overview'): void
  feedbackChanged(): void
}

/** A dot (with its tooltip) or a count beside a tab's label. */
export type TabMark = { dot: string } | { count: number; title: string }

interface GameTab {
  name: string
  label: string
  /** Shown only for games with public pages. */
  publicOnly: boolean
  /** The panel's component (a function, so that the table's type does not depend on the panels'). */
  panel(): Component
  /** Selecting the tab while it is active creates its panel anew. */
  renewedOnReselect: boolean
  /** Once created the panel stays, hidden while another tab is active, so its own place survives. */
  kept: boolean
  /** The panel's inputs and event handlers (`onX` for the event "x"). */
  bind(page: GamePage): Record<string, unknown>
  mark?(page: GamePage): TabMark | null
}

export const gameTabs = [
  {
    name: 'overview', label: 'Übersicht', publicOnly: false, panel: (): Component => OverviewTab, renewedOnReselect: false, kept: false,
    bind: (page: GamePage): Record<string, unknown> => ({
      game: page.game, selectedChannel: page.selectedChannel, feedback: page.feedback, unreadReplies: page.unreadReplies,
      newsEntries: page.publicPages.news.entries.value, newsTotal: page.publicPages.news.total.value,
      newsError: page.publicPages.news.error.value, newsLoading: page.publicPages.news.loading.value,
      roadmap: page.publicPages.roadmap.roadmap.value, forumOverview: page.publicPages.forumOverview.value,
      polls: page.polls.polls.value, versionHistory: page.history.history.value, historyError: page.history.error.value,
      historyLoading: page.history.loading.value,
      onSelectTab: page.selectTab,
      onOpenNewsPost: page.openNewsPost,
      onOpenThread: (id: number) => page.openForumThread(id, 'overview'),
      onPollUpdated: (poll: Poll) => page.polls.replace(poll),
      onReloadPolls: () => void page.polls.load(),
    }),
  },
  {
    name: 'news', label: 'Neuigkeiten', publicOnly: true, panel: (): Component => NewsPanel, renewedOnReselect: true, kept: false,
    bind: (page: GamePage): Record<string, unknown> => ({
      game: page.game, entries: page.publicPages.news.entries.value, total: page.publicPages.news.total.value,
      loadError: page.publicPages.news.error.value, isLoading: page.publicPages.news.loading.value,
      seenBefore: page.publicPages.news.seenBefore.value, requestedPost: page.postToOpen.value,
      onPostOpened: () => (page.postToOpen.value = null),
      onLoadMore: () => void page.publicPages.news.loadMore(),
    }),
    mark: (page: GamePage): TabMark | null =>
      page.publicPages.news.newsDot.value ? { dot: 'Neu seit deinem letzten Besuch' } : null,
  },
  {
    name: 'roadmap', label: 'Roadmap', publicOnly: true, panel: (): Component => RoadmapPanel, renewedOnReselect: false, kept: false,
    bind: (page: GamePage): Record<string, unknown> => ({
      game: page.game, roadmap: page.publicPages.roadmap.roadmap.value, loadError: page.publicPages.roadmap.error.value,
      isLoading: page.publicPages.roadmap.loading.value,
      onOpenIdea: (id: number) => page.openForumThread(id, 'roadmap'),
    }),
    mark: (page: GamePage): TabMark | null =>
      page.publicPages.roadmap.roadmapDot.value ? { dot: 'Geändert seit deinem letzten Besuch' } : null,
  },
  {
    name: 'forum', label: 'Forum', publicOnly: true, panel: (): Component => ForumPanel, renewedOnReselect: true, kept: true,
    bind: (page: GamePage): Record<string, unknown> => ({
      game: page.game, openThread: page.threadToOpen.value, openThreadFrom: page.threadOrigin.value,
      onThreadOpened: () => (page.threadToOpen.value = null),
      onOpenRoadmap: () => page.selectTab('roadmap'),
    }),
  },
  {
    name: 'feedback', label: 'Feedback', publicOnly: false, panel: (): Component => FeedbackPanel, renewedOnReselect: true, kept: false,
    bind: (page: GamePage): Record<string, unknown> => ({
      game: page.game, feedback: page.feedback, loadError: page.feedbackError, requestedFeedback: page.feedbackToOpen.value,
      onFeedbackOpened: () => (page.feedbackToOpen.value = null),
      onChanged: page.feedbackChanged,
    }),
    mark: (page: GamePage): TabMark | null =>
      page.unreadReplies > 0 ? { count: page.unreadReplies, title: formatNewReplies(page.unreadReplies) } : null,
  },
] as const
// Each row has the shape above (checked here: within the initialiser the check would depend on itself).
const rowsAreTabs: readonly GameTab[] = gameTabs
void rowsAreTabs

export type TabName = (typeof gameTabs)[number]['name']
export type GameTabRow = (typeof gameTabs)[number]

/** The tabs a game shows: those needing public pages only when it has them. */
export const tabsOf = (publicPage: boolean): readonly GameTabRow[] => gameTabs.filter((t) => publicPage || !t.publicOnly)

export const tabNamed = (name: TabName): GameTabRow => gameTabs.find((t) => t.name === name)!
