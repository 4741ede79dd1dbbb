import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { NewsEntry, Roadmap } from '../../src/api/types'
import OverviewTab from '../../src/game/OverviewTab.vue'
import { type FakeShell } from '../fakeShell'
import { game, setUpShell, tearDown } from './sample'

let shell: FakeShell
beforeEach(() => {
  shell = setUpShell()
})
afterEach(() => tearDown(shell))

describe('OverviewTab', () => {
  const props = (patch: Record<string, unknown> = {}) => ({
    game: game({ description: 'Ein **Spiel**.' }),
    selectedChannel: 'live',
    feedback: [],
    unreadReplies: 0,
    newsEntries: [],
    newsTotal: 0,
    newsError: null,
    newsLoading: false,
    roadmap: null,
    forumOverview: null,
    polls: [],
    versionHistory: [],
    historyError: null,
    historyLoading: false,
    ...patch,
  })
  const news = (n: number): NewsEntry => ({
    type: 'POST', slug: n === 1 ? null : `p${n}`, title: `N${n}`, summary: null, versionName: n === 1 ? '1.4' : null,
    platforms: ['linux', 'windows'], releaseNotes: null, date: '2024-05-01T10:00:00+00:00',
  })

  it('news cards, the link to all news and the forum rows', async () => {
    const thread = (id: number) => ({
      id, slug: `t${id}`, categorySlug: 'ideen', title: `Thema ${id}`, author: { name: 'Kim', team: false }, state: 'VISIBLE',
      createdAt: '2024-05-01T10:00:00+00:00', lastActivityAt: '2024-05-01T10:00:00+00:00', replyCount: 0, voteCount: 0,
      ideaStatus: 'PLANNED', pinned: false, locked: false,
    })
    const w = mount(OverviewTab, {
      props: props({
        newsEntries: [1, 2, 3, 4].map(news),
        newsTotal: 12,
        forumOverview: { categories: [{ slug: 'ideen', name: 'Ideen' }], latest: [1, 2, 3, 4, 5, 6].map(thread) },
      }),
    })
    expect(w.findAll('.news-card')).toHaveLength(3)
    expect(w.find('[data-section="news"] .section-head .btn-link').text()).toBe('Alle 12 ansehen →')
    const [release, post] = w.findAll('.news-card')
    expect(release.find('.platforms').text()).toBe('für Linux und Windows')
    expect(release.find('.btn-link').text()).toBe('Änderungen ansehen →')
    await post.find('.btn-link').trigger('click')
    expect(w.emitted('open-news-post')?.[0]).toEqual(['p2'])
    expect(w.findAll('.thread-row')).toHaveLength(5)
    expect(w.find('.thread-row').text()).toContain('in Ideen')
    await w.find('.thread-row').trigger('click')
    expect(w.emitted('open-thread')?.[0]).toEqual([1])
  })

  it('history badges, the roadmap card and the feedback card', async () => {
    const v = (id: number) => ({ id, gameId: 1, name: `1.${id}`, slug: `v${id}`, createdAt: '2024-05-03T10:00:00+00:00' })
    const roadmap: Roadmap = {
      updatedAt: null,
      later: [],
      milestones: [
        { key: 'a', title: 'A', target: 'Mai', description: null, status: 'PLANNED', versionName: null, items: [] },
        { key: 'b', title: 'B', target: null, description: null, status: 'PLANNED', versionName: null,
          items: [{ key: 'i', title: 'I', description: null, status: 'DONE', ideas: [] }, { key: 'j', title: 'J', description: null, status: 'PLANNED', ideas: [] }] },
      ],
    }
    const w = mount(OverviewTab, {
      props: props({
        game: game({ publicPage: false, installedVersion: { gameId: 1, versionSlug: 'v1', versionName: '1.1' }, isInstalled: true }),
        versionHistory: [3, 2, 1].map(v),
        roadmap,
        unreadReplies: 2,
      }),
    })
    expect(w.find('[data-section="news"]').exists()).toBe(false)
    const heads = w.findAll('.history-head')
    expect(heads.map((h) => h.findAll('.tag').map((t) => t.text()))).toEqual([['Neu'], ['Neu'], ['Installiert']])
    expect(heads[0].find('.history-date').text()).toBe('03.05.2024')
    // Only the first PLANNED milestone, without bar when it has no items.
    expect(w.find('[data-card="roadmap"] .section-label').text()).toBe('Als Nächstes')
    expect(w.findAll('.focus-milestone')).toHaveLength(1)
    expect(w.find('[data-card="roadmap"] .bar').exists()).toBe(false)
    await w.setProps({ roadmap: { ...roadmap, milestones: [{ ...roadmap.milestones[1], status: 'IN_PROGRESS' }] } })
    expect(w.find('[data-card="roadmap"] .section-label').text()).toBe('Gerade in Arbeit')
    expect(w.find('[data-card="roadmap"] .bar').attributes('aria-label')).toBe('1 von 2 Punkten fertig')
    expect(w.find('.feedback-unread').text()).toBe('2 neue Antworten')
    await w.find('.pill-button').trigger('click')
    expect(w.find('.pill-button').text()).toBe('Antworten lesen')
    expect(w.emitted('select-tab')?.[0]).toEqual(['feedback'])
  })
})
