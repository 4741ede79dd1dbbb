// Unpaged lists of thousands of entries: each is rendered a slice at a time, and "Mehr anzeigen" adds one.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, expect, it } from 'vitest'
import type { GameVersion, Roadmap, RoadmapItem, RoadmapMilestone, RoadmapStatus } from '../../src/api/types'
import RoadmapPanel from '../../src/community/roadmap/RoadmapPanel.vue'
import { sliceStep } from '../../src/composables/useSlices'
import OverviewTab from '../../src/game/OverviewTab.vue'
import { game } from '../community/sample'
import { settle, type FakeShell } from '../fakeShell'
import { poll, setUpShell, tearDown } from './sample'

const items = (n: number, prefix: string): RoadmapItem[] =>
  Array.from({ length: n }, (_, i) => ({ key: `${prefix}${i}`, title: `Punkt ${i}`, description: null, status: 'PLANNED', ideas: [] }))
const milestone = (key: string, status: RoadmapStatus, n: number): RoadmapMilestone => ({
  key, title: key, target: null, description: null, status, versionName: null, items: items(n, key),
})
// 5,000 items: 2,000 in the milestone in work, 1,000 milestones of one item each done and planned, 1,000 later.
const roadmap: Roadmap = {
  updatedAt: null,
  milestones: [
    milestone('now', 'IN_PROGRESS', 2000),
    ...Array.from({ length: 1000 }, (_, i) => milestone(`done${i}`, 'DONE', 1)),
    ...Array.from({ length: 1000 }, (_, i) => milestone(`next${i}`, 'PLANNED', 1)),
  ],
  later: items(1000, 'later'),
}
const versions: GameVersion[] = Array.from({ length: 5000 }, (_, i) => ({ id: i + 1, gameId: 1, name: `1.${i}`, slug: `v${i}` }))
const polls = Array.from({ length: 1000 }, (_, i) => poll(`p${i}`))

const roadmapPanel = () => mount(RoadmapPanel, { props: { game: game(), roadmap, loadError: null, isLoading: false } })
const overview = () =>
  mount(OverviewTab, {
    props: {
      game: game(), selectedChannel: 'live', feedback: [], unreadReplies: 0, newsEntries: [], newsTotal: 0, newsError: null,
      newsLoading: false, roadmap, forumOverview: null, polls, versionHistory: versions, historyError: null, historyLoading: false,
    },
  })

let shell: FakeShell
beforeEach(() => {
  shell = setUpShell()
})
afterEach(() => tearDown(shell))

it.each([
  // [list, view, rows, where its "Mehr anzeigen" stands, entries]
  ['roadmap: the milestone in work', roadmapPanel, '.timeline.now .item', '.timeline.now .milestone', 2000],
  ['roadmap: planned milestones', roadmapPanel, '.timeline.next .timeline-entry', '[data-section=next]', 1000],
  ['roadmap: done milestones', roadmapPanel, '.done-milestone', '[data-section=done]', 1000],
  ['roadmap: later items', roadmapPanel, '.later-item', '[data-section=later]', 1000],
  ['overview: polls', overview, '.poll-card', '.polls-section', 1000],
  ['overview: version history', overview, '.history-entry', '[data-section=history]', 5000],
  ['overview: items in work', overview, '.focus-items li', '[data-card=roadmap]', 2000],
] as const)('%s: shown a slice at a time', async (_list, view: () => VueWrapper, rows, box, total) => {
  const w = view()
  await settle()
  expect(w.findAll(rows)).toHaveLength(sliceStep)
  const more = w.find(box).findAll('.show-more').at(-1)!
  expect(more.text()).toBe(`Mehr anzeigen (${sliceStep} von ${total})`)
  await more.trigger('click')
  expect(w.findAll(rows)).toHaveLength(2 * sliceStep)
})

it('a list within one slice shows no button', () => {
  const w = mount(OverviewTab, {
    props: {
      game: game(), selectedChannel: 'live', feedback: [], unreadReplies: 0, newsEntries: [], newsTotal: 0, newsError: null,
      newsLoading: false, roadmap: null, forumOverview: null, polls: polls.slice(0, sliceStep),
      versionHistory: versions.slice(0, 3), historyError: null, historyLoading: false,
    },
  })
  expect(w.findAll('.poll-card')).toHaveLength(sliceStep)
  expect(w.findAll('.history-entry')).toHaveLength(3)
  expect(w.find('.show-more').exists()).toBe(false)
})
