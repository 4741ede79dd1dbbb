import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { toGameView } from '../src/api/launcher'
import type { GameView } from '../src/api/types'
import { actionDisabled, actionIcon, actionLabel, actionStyle, progressPercent } from '../src/library/gameAction'
import FeedbackPanel from '../src/community/feedback/FeedbackPanel.vue'
import ForumPanel from '../src/forum/ForumPanel.vue'
import ForumThreadView from '../src/forum/ForumThreadView.vue'
import NewsPanel from '../src/community/news/NewsPanel.vue'
import OverviewTab from '../src/game/OverviewTab.vue'
import RoadmapPanel from '../src/community/roadmap/RoadmapPanel.vue'
import GameDetail from '../src/game/GameDetail.vue'
import { poll } from './community/sample'
import { installFakeShell, settle, type FakeShell } from './fakeShell'

const base = (patch: Partial<GameView> = {}): GameView =>
  ({ ...toGameView({ id: 1, name: 'Ember', slug: 'ember', publicPage: true }), ...patch }) as GameView

describe('action button', () => {
  it.each([
    [{}, false, 'Installieren', 'download', 'download'],
    [{ size: '700.0 MB' }, false, 'Installieren (700.0 MB)', 'download', 'download'],
    [{ totalSizeBytes: 52428800 }, false, 'Installieren (50.0 MB)', 'download', 'download'],
    [{ isInstalled: true }, false, 'Spielen', 'play', 'play'],
    [{ isInstalled: true, size: '1.0 MB' }, false, 'Spielen', 'play', 'play'],
    [{ isInstalled: true }, true, 'Spiel startet...', 'play', null],
    [{ isInstalled: true, hasUpdate: true }, false, 'Update', 'update', 'download'],
    [{ isInstalled: true, hasUpdate: true, totalSizeBytes: 1073741824 }, false, 'Update (1.00 GB)', 'update', 'download'],
    [{ isDownloading: true, downloadProgress: 42 }, false, 'Lädt herunter... (42%)', 'download', 'spinner'],
    [{ isDownloading: true }, false, 'Lädt herunter... (0%)', 'download', 'spinner'],
    [{ isDownloading: true, downloadedBytes: 1048576, totalSizeBytes: 3145728 }, false, 'Lädt herunter... (1.0 MB / 3.0 MB)', 'download', 'spinner'],
    [{ isDownloading: true, downloadedBytes: 1048576, downloadProgress: 7 }, false, 'Lädt herunter... (7%)', 'download', 'spinner'],
  ] as const)('%j launching=%s -> %s', (patch, launching, label, style, icon) => {
    const g = base(patch as Partial<GameView>)
    expect(actionLabel(g, launching)).toBe(label)
    expect(actionStyle(g)).toBe(style)
    expect(actionIcon(g, launching)).toBe(icon)
  })

  it.each([
    [{}, false, false, false],
    [{}, false, true, true],
    [{ isInstalled: true }, false, true, false],
    [{ isInstalled: true, hasUpdate: true }, false, true, true],
    [{ isInstalled: true }, true, false, true],
    [{ isDownloading: true }, false, true, true],
  ])('%j launching=%s downloadActive=%s -> disabled %s', (patch, launching, active, disabled) => {
    expect(actionDisabled(base(patch), launching, active)).toBe(disabled)
  })

  it.each([
    [{ totalSizeBytes: 3, downloadedBytes: 1 }, 33.33],
    [{ totalSizeBytes: 3, downloadedBytes: 5 }, 100],
    [{ totalSizeBytes: 3200, downloadedBytes: 1924 }, 60.13],
    [{ totalSizeBytes: 0, downloadProgress: 40 }, 40],
    [{ totalSizeBytes: 10 }, 0],
    [{}, 0],
  ])('progress %j -> %s', (patch, percent) => expect(progressPercent(base(patch))).toBe(percent))
})

describe('GameDetail', () => {
  let shell: FakeShell
  beforeEach(() => {
    localStorage.clear()
    shell = installFakeShell()
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.on('api_get_game_news', () => ({ entries: [{ id: 1, date: '2024-05-01T10:00:00+00:00', title: 'Neu' }], total: 1 }))
    shell.on('api_get_roadmap', () => ({ updatedAt: '2024-04-01T10:00:00+00:00', milestones: [] }))
    shell.on('api_get_forum', () => ({ categories: [] }))
    shell.on('api_get_polls', () => [])
    shell.on('api_get_version_history', () => [])
    shell.on('api_get_game_versions', () => [])
    shell.on('api_get_manifest', () => [{ fileName: 'a', hash: '0000000000000000000000000000000000000000000000000000000000000000', size: 1048576 }])
    shell.on('api_mark_notifications_read', () => null)
    shell.on('api_launch_game', () => null)
  })
  afterEach(() => shell.uninstall())

  const props = (patch: Record<string, unknown> = {}) => ({
    game: base(),
    channels: ['live'],
    selectedChannel: 'live',
    isLoadingVersions: false,
    channelError: null,
    downloadActive: false,
    feedback: [],
    feedbackError: null,
    request: null,
    ...patch,
  })
  const tabNames = (w: ReturnType<typeof mount>) => w.findAll('[role="tab"]').map((t) => t.attributes('data-tab'))
  const active = (w: ReturnType<typeof mount>) => w.find('[role="tab"][aria-selected="true"]').attributes('data-tab')

  it.each([
    [true, ['overview', 'news', 'roadmap', 'forum', 'feedback']],
    [false, ['overview', 'feedback']],
  ])('publicPage %s shows tabs %j', async (publicPage, tabs) => {
    const w = mount(GameDetail, { props: props({ game: base({ publicPage }) }) })
    await settle()
    expect(tabNames(w)).toEqual(tabs)
    expect(shell.callsOf('api_get_game_news')).toHaveLength(publicPage ? 1 : 0)
  })

  it.each([
    [{ tab: 'news', postSlug: null }, true, 'news'],
    [{ tab: 'news', postSlug: 'patch' }, true, 'news'],
    [{ tab: 'forum', threadId: 5 }, true, 'forum'],
    [{ tab: 'feedback', feedbackId: 3 }, false, 'feedback'],
    [{ tab: 'news', postSlug: null }, false, 'overview'],
    [{ tab: 'forum', threadId: 5 }, false, 'overview'],
  ])('request %j (publicPage %s) opens %s and reports it handled', async (request, publicPage, tab) => {
    const w = mount(GameDetail, { props: props({ game: base({ publicPage }), request }) })
    await settle()
    expect(active(w)).toBe(tab)
    expect(w.emitted('request-handled')).toHaveLength(1)
    // Marking news read is sent once at creation on the news tab.
    expect(shell.callsOf('api_mark_notifications_read')).toHaveLength(tab === 'news' ? 1 : 0)
  })

  it('opening news marks NEWS_POST and RELEASE read every time and clears its dot for good', async () => {
    const w = mount(GameDetail, { props: props() })
    await settle()
    expect(w.find('[data-tab="news"] .dot').exists()).toBe(true)
    expect(w.find('[data-tab="roadmap"] .dot').exists()).toBe(true)
    await w.find('[data-tab="news"]').trigger('click')
    await settle()
    expect(shell.callsOf('api_mark_notifications_read').map((c) => c.args)).toEqual([{ gameId: 1, kinds: ['NEWS_POST', 'RELEASE'] }])
    expect(w.emitted('notifications-changed')).toHaveLength(1)
    expect(localStorage.getItem('kestrum_seen_news_ember')).toBe('2024-05-01T10:00:00+00:00')
    await w.find('[data-tab="overview"]').trigger('click')
    await w.find('[data-tab="news"]').trigger('click')
    await settle()
    expect(shell.callsOf('api_mark_notifications_read')).toHaveLength(2)
    await w.find('[data-tab="overview"]').trigger('click')
    expect(w.find('[data-tab="news"] .dot').exists()).toBe(false)
  })

  it('reports the download size from the manifest of the current version', async () => {
    const w = mount(GameDetail, { props: props({ game: base({ currentVersion: { gameId: 1, slug: 'v1', name: 'V1' } }) }) })
    await settle()
    expect(shell.callsOf('api_get_manifest').map((c) => c.args)).toEqual([{ versionSlug: 'v1' }])
    expect(w.emitted('update')).toEqual([[{ id: 1, totalSizeBytes: 1048576, size: '1.0 MB' }]])
  })

  // Ember Trail on channel live: 1.2.0 is 50,064 bytes; the beta's manifest, first of all channels' versions, 66,375.
  const live = { gameId: 1, slug: 'ember-trail-1-2-0', name: '1.2.0', channel: 'live' }
  const beta = { gameId: 1, slug: 'ember-trail-1-3-0-beta', name: '1.3.0 Beta', channel: 'beta' }
  const manifestOf = (size: number) => [{ fileName: 'a', hash: '0'.repeat(64), size }]
  it.each([
    ['the beta answers after the versions arrived', true],
    ['the beta answers before the versions arrived', false],
  ])('shows the size of the channel version when %s', async (_order, versionsFirst) => {
    shell.on('api_get_game_versions', () => [beta, live])
    const manifests = shell.defer('api_get_manifest')
    const w = mount(GameDetail, { props: props() })
    await settle()
    expect(shell.callsOf('api_get_manifest').map((c) => c.args.versionSlug)).toEqual([beta.slug])
    const versionsArrive = () => w.setProps({ game: base({ activeChannel: 'live', currentVersion: live }) })
    if (versionsFirst) await versionsArrive()
    manifests[0].resolve(manifestOf(66375))
    await settle()
    if (!versionsFirst) await versionsArrive()
    await settle()
    // The load asked for meanwhile runs after the one in flight.
    expect(shell.callsOf('api_get_manifest').map((c) => c.args.versionSlug)).toEqual([beta.slug, live.slug])
    manifests[1].resolve(manifestOf(50064))
    await settle()
    const sizes = (w.emitted('update') ?? []).map(([patch]) => (patch as { totalSizeBytes: number }).totalSizeBytes)
    expect(sizes).toEqual(versionsFirst ? [50064] : [66375, 50064])
  })

  it.each([
    // [answer, command, its answer, rows, how many]
    ['polls sharing a key', 'api_get_polls', [poll('x'), poll('x', { question: 'Zweite?' }), poll('y')], '.poll-card', 2],
    ['versions sharing an id', 'api_get_version_history',
      [{ id: 1, gameId: 1, name: '1', slug: 'a' }, { id: 1, gameId: 1, name: '1', slug: 'a' }, { id: 2, gameId: 1, name: '2', slug: 'b' }],
      '.history-entry', 2],
    ['roadmap items sharing a key', 'api_get_roadmap',
      { updatedAt: null, later: [], milestones: [
        { key: 'm', title: 'M', target: null, description: null, status: 'IN_PROGRESS', versionName: null,
          items: [{ key: 'i', title: 'I', description: null, status: 'PLANNED', ideas: [] }, { key: 'i', title: 'J', description: null, status: 'PLANNED', ideas: [] }] },
        { key: 'm', title: 'N', target: null, description: null, status: 'IN_PROGRESS', versionName: null, items: [] },
      ] },
      '.focus-items li', 1],
    ['news entries sharing a key', 'api_get_game_news',
      { entries: [{ type: 'POST', slug: 'a', title: 'A', platforms: [], date: '2024-05-01T10:00:00+00:00' }, { type: 'POST', slug: 'a', title: 'B', platforms: [], date: '2024-05-01T10:00:00+00:00' }], total: 2 },
      '.news-card', 1],
    ['forum threads sharing an id', 'api_get_forum',
      { categories: [], latest: [7, 7, 8].map((id) => ({
        id, slug: `t${id}`, categorySlug: 'ideen', title: `Thema ${id}`, author: { name: 'Kim', team: false }, state: 'VISIBLE',
        createdAt: '2024-05-01T10:00:00+00:00', lastActivityAt: '2024-05-01T10:00:00+00:00', replyCount: 0, voteCount: 0,
        ideaStatus: null, pinned: false, locked: false })) },
      '.thread-row', 2],
  ])('an answer with %s shows each once', async (_shape, command, answer, rows, count) => {
    shell.on(command, () => answer)
    const w = mount(GameDetail, { props: props() })
    await settle()
    expect(w.findAll(rows)).toHaveLength(count)
  })

  it('answering one of two polls that shared a key marks that one only', async () => {
    shell.on('api_get_polls', () => [poll('x'), poll('x'), poll('y')])
    shell.on('api_answer_poll', () => poll('x', { answered: true }))
    const w = mount(GameDetail, { props: props() })
    await settle()
    await w.find('[data-poll-key="x"] input').setValue(true)
    await w.find('[data-poll-key="x"] form').trigger('submit')
    await settle()
    expect(w.findAll('.poll-card .thanks')).toHaveLength(1)
    expect(w.find('[data-poll-key="y"] form').exists()).toBe(true)
  })

  it.each([
    [['live'], false],
    [['live', 'beta'], true],
  ])('channels %j: select shown %s', async (channels, select) => {
    const w = mount(GameDetail, { props: props({ channels, isLoadingVersions: true }) })
    expect(w.find('#detail-channel-select').exists()).toBe(select)
    if (select) {
      expect((w.find('#detail-channel-select').element as HTMLSelectElement).disabled).toBe(true)
      await w.setProps({ isLoadingVersions: false })
      await w.find('#detail-channel-select').setValue('beta')
      expect(w.emitted('select-channel')).toEqual([['beta']])
    }
  })

  it('install, launch and a launch error that hides the install error', async () => {
    const w = mount(GameDetail, { props: props({ game: base({ installError: 'Download kaputt' }) }) })
    await settle()
    expect(w.text()).toContain('Download kaputt')
    await w.find('.action-button').trigger('click')
    expect(w.emitted('install')).toEqual([[1]])
    shell.on('api_launch_game', () => { throw 'Spieldatei fehlt' })
    await w.setProps({ game: base({ isInstalled: true, installError: 'Download kaputt' }) })
    await w.find('.action-button').trigger('click')
    await settle()
    expect(shell.callsOf('api_launch_game').map((c) => c.args)).toEqual([{ gameId: 1 }])
    expect(w.text()).toContain('Spieldatei fehlt')
    expect(w.text()).not.toContain('Download kaputt')
  })

  it('a patched record of the same game reloads only what its changed keys concern', async () => {
    const w = mount(GameDetail, { props: props({ game: base({ activeChannel: 'live' }) }) })
    await settle()
    const counts = () => ['api_get_game_news', 'api_get_polls', 'api_get_version_history'].map((c) => shell.callsOf(c).length)
    expect(counts()).toEqual([1, 1, 1])
    await w.setProps({ game: base({ activeChannel: 'live', size: '9.0 MB', totalSizeBytes: 9437184 }) })
    await settle()
    expect(counts()).toEqual([1, 1, 1])
    await w.setProps({ game: base({ activeChannel: 'beta' }) })
    await settle()
    expect(counts()).toEqual([1, 1, 2])
    await w.setProps({ game: base({ activeChannel: 'beta', installedVersion: { gameId: 1, versionSlug: 'v2', versionName: 'V2' } }) })
    await settle()
    expect(counts()).toEqual([1, 2, 2])
    await w.setProps({ game: base({ activeChannel: 'beta', publicPage: false }) })
    await settle()
    expect(tabNames(w)).toEqual(['overview', 'feedback'])
  })

  it('shows the progress bar with an integer value while downloading', async () => {
    const w = mount(GameDetail, { props: props({ game: base({ isDownloading: true, downloadedBytes: 1, totalSizeBytes: 3 }) }) })
    const bar = w.find('[role="progressbar"]')
    expect(bar.attributes('aria-valuenow')).toBe('33')
    expect(bar.attributes('aria-label')).toBe('Download')
    expect((bar.find('.progress-fill').element as HTMLElement).style.width).toBe('33.33%')
  })
  it('hands each panel its inputs and carries out its events', async () => {
    const w = mount(GameDetail, { props: props({ request: { tab: 'news', postSlug: 'patch' } }) })
    await settle()
    const newsPanel = () => w.findComponent(NewsPanel)
    // The panel opens the requested post at once and reports it, so the request is spent.
    expect(newsPanel().props()).toMatchObject({ total: 1, loadError: null, isLoading: false, requestedPost: null, seenBefore: null })
    expect(shell.callsOf('api_get_news_post').map((c) => c.args)).toEqual([{ gameSlug: 'ember', postSlug: 'patch' }])
    expect(newsPanel().props('entries')).toHaveLength(1)
    shell.on('api_get_game_news', () => ({ entries: [{ id: 2, date: '2024-04-01T10:00:00+00:00', slug: 'alt' }], total: 1 }))
    newsPanel().vm.$emit('load-more')
    await settle()
    expect(shell.callsOf('api_get_game_news').map((c) => c.args.page)).toEqual([0, 0])
    expect(newsPanel().props('entries')).toHaveLength(2)

    await w.find('[data-tab="roadmap"]').trigger('click')
    const roadmapPanel = w.findComponent(RoadmapPanel)
    expect(roadmapPanel.props('roadmap')).toMatchObject({ updatedAt: '2024-04-01T10:00:00+00:00' })
    roadmapPanel.vm.$emit('open-idea', 12)
    await settle()
    const forumPanel = () => w.findComponent(ForumPanel)
    expect(active(w)).toBe('forum')
    // The panel takes the request at once: it shows the thread and hands the request back.
    const threadView = () => w.findComponent(ForumThreadView)
    expect(forumPanel().props('openThreadFrom')).toBe('roadmap')
    expect(forumPanel().emitted('thread-opened')).toHaveLength(1)
    expect(forumPanel().props('openThread')).toBeNull()
    expect(threadView().props()).toMatchObject({ threadId: 12, backLabel: 'Roadmap' })
    forumPanel().vm.$emit('open-roadmap')
    await settle()
    expect(active(w)).toBe('roadmap')
    // The forum panel stays in place, hidden, while another tab is open.
    expect(forumPanel().exists()).toBe(true)
    expect(forumPanel().isVisible()).toBe(false)

    await w.setProps({ feedback: [{ id: 3, gameId: 1, unreadReplies: 2 }], feedbackError: 'weg', request: { tab: 'feedback', feedbackId: 3 } })
    await settle()
    const feedbackPanel = w.findComponent(FeedbackPanel)
    // The panel opens the requested conversation at once and reports it, so the request is spent.
    expect(feedbackPanel.props()).toMatchObject({ loadError: 'weg', requestedFeedback: null })
    expect(shell.callsOf('api_get_my_feedback').map((c) => c.args)).toEqual([{ feedbackId: 3 }])
    expect(w.find('[data-tab="feedback"] .tab-count').text()).toBe('2')
    const changedBefore = w.emitted('feedback-changed')?.length ?? 0
    feedbackPanel.vm.$emit('changed')
    await settle()
    expect(w.emitted('feedback-changed')).toHaveLength(changedBefore + 1)

    await w.find('[data-tab="overview"]').trigger('click')
    const overview = w.findComponent(OverviewTab)
    expect(overview.props()).toMatchObject({ unreadReplies: 2, newsTotal: 1, historyLoading: false, polls: [] })
    overview.vm.$emit('open-thread', 7)
    await settle()
    expect(forumPanel().props('openThreadFrom')).toBe('overview')
    expect(active(w)).toBe('forum')
    expect(threadView().props()).toMatchObject({ threadId: 7, backLabel: 'Forum' })
  })

  it('selecting the active news tab again creates its panel anew; the roadmap panel stays', async () => {
    const w = mount(GameDetail, { props: props() })
    await settle()
    await w.find('[data-tab="news"]').trigger('click')
    const uid = (c: { vm: { $: { uid: number } } }) => c.vm.$.uid
    const first = uid(w.findComponent(NewsPanel))
    await w.find('[data-tab="news"]').trigger('click')
    expect(uid(w.findComponent(NewsPanel))).not.toBe(first)
    await w.find('[data-tab="roadmap"]').trigger('click')
    const roadmap = uid(w.findComponent(RoadmapPanel))
    await w.find('[data-tab="roadmap"]').trigger('click')
    expect(uid(w.findComponent(RoadmapPanel))).toBe(roadmap)
  })
})
