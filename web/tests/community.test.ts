import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { toGameView } from '../src/api/launcher'
import type { FeedbackMessage, GameView, MyFeedback, NewsEntry, Notification, Poll, Roadmap } from '../src/api/types'
import NotificationBell from '../src/components/NotificationBell.vue'
import PollsSection from '../src/community/polls/PollsSection.vue'
import RoadmapStatusIcon from '../src/community/roadmap/RoadmapStatusIcon.vue'
import FeedbackPanel from '../src/community/feedback/FeedbackPanel.vue'
import NewsPanel from '../src/community/news/NewsPanel.vue'
import OverviewTab from '../src/game/OverviewTab.vue'
import RoadmapPanel from '../src/community/roadmap/RoadmapPanel.vue'
import {
  authorLabel,
  feedbackMeta,
  feedbackSummary,
  formatParticipants,
  formatPollEnd,
  groupPolls,
  hiddenPollsLabel,
  newReplyIdsOf,
  votePercent,
} from '../src/community/format'
import { installFakeShell, settle, type FakeShell } from './fakeShell'

const game = (patch: Partial<GameView> = {}): GameView =>
  ({ ...toGameView({ id: 1, name: 'Ember Trail', slug: 'ember-trail', publicPage: true }), ...patch }) as GameView

let shell: FakeShell
beforeEach(() => {
  localStorage.clear()
  shell = installFakeShell()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  shell.uninstall()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('feedback helpers', () => {
  const line90 = 'x'.repeat(90)
  it.each([
    [null, 'Screenshot, Spielstand und Logs ohne Kommentar'],
    ['  \n \n', 'Screenshot, Spielstand und Logs ohne Kommentar'],
    // The whole comment is trimmed, not its first line.
    ['  Absturz im Menü  \nDetails folgen', 'Absturz im Menü  '],
    [line90, line90],
    [line90 + 'y', line90 + ' …'],
  ])('summary of %j', (comment, summary) => expect(feedbackSummary(comment)).toBe(summary))

  it.each([
    [{ team: true, authorName: 'Mara' }, 'Team · Mara'],
    [{ team: true, authorName: '' }, 'Team'],
    [{ team: true, authorName: null }, 'Team'],
    [{ team: false, authorName: 'Mara' }, 'Du'],
  ])('author of %j', (m, label) => expect(authorLabel(m)).toBe(label))

  const msg = (id: number, team: boolean): FeedbackMessage => ({ id, team, authorName: null, body: '', createdAt: '' })
  const thread = [msg(1, true), msg(2, false), msg(3, true), msg(4, true)]
  it.each([
    [2, [3, 4]],
    [5, [1, 3, 4]],
    [0, []],
    [-1, []],
  ])('unreadReplies %s marks %j', (unread, ids) =>
    expect([...newReplyIdsOf({ unreadReplies: unread }, thread)]).toEqual(ids))

  it('meta line', () => {
    const f = { id: 1, gameId: 1, unreadReplies: 0, source: 'LAUNCHER', versionName: '1.2', messageCount: 1 } as MyFeedback
    expect(feedbackMeta(f)).toBe('Im Launcher · Version 1.2 · 1 Nachricht')
    expect(feedbackMeta({ ...f, versionName: null, messageCount: 3 })).toBe('Im Launcher · 3 Nachrichten')
    expect(feedbackMeta({ ...f, source: 'GAME', versionName: null, messageCount: 0 })).toBe('Im Spiel')
  })
})

const poll = (key: string, patch: Partial<Poll> = {}): Poll => ({
  key,
  question: `Frage ${key}?`,
  description: null,
  kind: 'SINGLE',
  options: [
    { key: 'a', label: 'A' },
    { key: 'b', label: 'B' },
  ],
  allowComment: false,
  opensAt: null,
  closesAt: null,
  open: true,
  trigger: null,
  answered: false,
  dismissed: false,
  results: null,
  resultsVisibility: 'AFTER_ANSWER',
  ...patch,
})
const results = { participants: 3, options: [{ key: 'a', label: 'A', votes: 1 }, { key: 'b', label: 'B', votes: 2 }] }

describe('poll helpers', () => {
  const list = [
    poll('pending'),
    poll('hidden', { dismissed: true }),
    poll('answered', { answered: true, results }),
    poll('closed', { open: false }),
    poll('trigger', { trigger: 'LEVEL_END' }),
    poll('answered-here', { answered: true }),
  ]
  it('groups open, hidden and results', () => {
    const keys = (g: Poll[]) => g.map((p) => p.key)
    const none = groupPolls(list, new Set(), false)
    expect([keys(none.open), keys(none.hidden), keys(none.results)]).toEqual([['pending'], [], ['answered']])
    const shown = groupPolls(list, new Set(['answered-here', 'answered']), true)
    expect([keys(shown.open), keys(shown.hidden), keys(shown.results)]).toEqual([
      ['pending', 'answered', 'answered-here'],
      ['hidden'],
      [],
    ])
  })
  it.each([
    [1, 3, 33],
    [2, 3, 67],
    [1, 2, 50],
    [0, 0, 0],
    [5, 0, 0],
  ])('votePercent(%s, %s) = %s', (v, p, r) => expect(votePercent(v, p)).toBe(r))
  it('texts', () => {
    expect([0, 1, 2].map(formatParticipants)).toEqual([
      'Noch niemand hat teilgenommen',
      '1 Person hat teilgenommen',
      '2 Personen haben teilgenommen',
    ])
    expect([1, 2].map(hiddenPollsLabel)).toEqual(['1 ausgeblendete Umfrage', '2 ausgeblendete Umfragen'])
    // Midnight local time is the end of the day before.
    expect(formatPollEnd(new Date(2024, 5, 1, 0, 0, 0).toISOString())).toBe('31. Mai')
    expect(formatPollEnd(new Date(2024, 5, 1, 12, 0, 0).toISOString())).toBe('1. Juni')
  })
})

describe('NotificationBell', () => {
  const entry = (id: number, read: boolean, kind = 'POLL'): Notification => ({
    id, kind, gameId: 1, gameSlug: 'ember-trail', gameName: 'Ember Trail', text: `Eintrag ${id}`, subjectId: null,
    subjectKey: null, count: 1, path: null, read, updatedAt: '2024-05-01T10:00:00+00:00',
  })

  it('reads the count at start, every minute, on focus and on refresh', async () => {
    vi.useFakeTimers()
    let unread = 3
    shell.on('api_count_unread_notifications', () => unread)
    const w = mount(NotificationBell, { attachTo: document.body })
    await vi.advanceTimersByTimeAsync(0)
    expect(shell.callsOf('api_count_unread_notifications')).toHaveLength(1)
    expect(w.find('.badge').text()).toBe('3')
    expect(w.find('.bell-button').attributes('aria-label')).toBe('Benachrichtigungen: 3 neue Benachrichtigungen')
    unread = 12
    await vi.advanceTimersByTimeAsync(59_999)
    expect(shell.callsOf('api_count_unread_notifications')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(shell.callsOf('api_count_unread_notifications')).toHaveLength(2)
    expect(w.find('.badge').text()).toBe('9+')
    window.dispatchEvent(new Event('focus'))
    await vi.advanceTimersByTimeAsync(0)
    expect(shell.callsOf('api_count_unread_notifications')).toHaveLength(3)
    unread = 0
    await (w.vm as unknown as { refresh: () => Promise<void> }).refresh()
    await vi.advanceTimersByTimeAsync(0)
    expect(shell.callsOf('api_count_unread_notifications')).toHaveLength(4)
    expect(w.find('.badge').exists()).toBe(false)
    expect(w.find('.bell-button').attributes('title')).toBe('Nichts Neues')
    w.unmount()
    await vi.advanceTimersByTimeAsync(120_000)
    window.dispatchEvent(new Event('focus'))
    expect(shell.callsOf('api_count_unread_notifications')).toHaveLength(4)
  })

  it('opens the panel, marks an entry read locally (never below 0) and hands it on', async () => {
    shell.on('api_count_unread_notifications', () => 0)
    shell.on('api_get_notifications', () => ({
      entries: [entry(1, false, 'FEEDBACK_REPLY'), entry(2, true)],
      unread: 1,
      page: 0,
      size: 20,
      total: 35,
    }))
    shell.on('api_mark_notification_read', () => null)
    const w = mount(NotificationBell, { attachTo: document.body })
    await settle()
    await w.find('.bell-button').trigger('click')
    await settle()
    expect(shell.callsOf('api_get_notifications')[0].args).toEqual({ page: 0, size: 20 })
    expect(w.find('.badge').text()).toBe('1')
    expect(w.find('.foot').text()).toBe('Alle 35 auf der Website')
    expect(w.find('.panel-head .btn-link').text()).toBe('Alle als gelesen')
    await w.findAll('.entry')[1].trigger('click')
    expect(shell.callsOf('api_mark_notification_read')).toHaveLength(0)
    expect(w.emitted('open')?.[0][0]).toMatchObject({ id: 2 })
    expect(w.find('.panel').exists()).toBe(false)

    await w.find('.bell-button').trigger('click')
    await settle()
    // The service's count of 1 is replaced by a lower local one: clicking stays at 0 at worst.
    shell.on('api_count_unread_notifications', () => 0)
    await (w.vm as unknown as { refresh: () => Promise<void> }).refresh()
    await settle()
    expect(w.find('.badge').exists()).toBe(false)
    await w.findAll('.entry')[0].trigger('click')
    await settle()
    expect(shell.callsOf('api_mark_notification_read').map((c) => c.args)).toEqual([{ notificationId: 1 }])
    expect(w.find('.badge').exists()).toBe(false)
    expect(w.emitted('open')?.[1][0]).toMatchObject({ id: 1, read: true })
    w.unmount()
  })

  it('marks all read, closes on Escape and outside presses, and shows the empty text', async () => {
    shell.on('api_count_unread_notifications', () => 2)
    shell.on('api_get_notifications', () => ({ entries: [entry(1, false), entry(2, false)], unread: 2, page: 0, size: 20, total: 2 }))
    shell.on('api_mark_notifications_read', () => null)
    const w = mount(NotificationBell, { attachTo: document.body })
    await settle()
    await w.find('.bell-button').trigger('click')
    await settle()
    expect(w.find('.foot').text()).toBe('Auf der Website ansehen')
    await w.find('.panel-head .btn-link').trigger('click')
    await settle()
    expect(shell.callsOf('api_mark_notifications_read')[0].args).toEqual({ gameId: null, kinds: [] })
    expect(w.findAll('.entry.unread')).toHaveLength(0)
    expect(w.find('.panel-head .btn-link').exists()).toBe(false)
    w.find('.panel').element.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await settle()
    expect(w.find('.panel').exists()).toBe(true)
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await settle()
    expect(w.find('.panel').exists()).toBe(false)
    shell.on('api_get_notifications', () => ({}))
    await w.find('.bell-button').trigger('click')
    await settle()
    expect(w.find('.state').text()).toContain('Noch nichts Neues.')
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await settle()
    expect(w.find('.panel').exists()).toBe(false)
    w.unmount()
  })
})

describe('FeedbackPanel', () => {
  const feedback = (patch: Partial<MyFeedback> = {}): MyFeedback => ({
    id: 7, gameId: 1, gameName: 'Ember Trail', versionName: '1.2.0', source: 'GAME', status: 'READ',
    createdAt: '2024-05-01T10:00:00+00:00', lastMessageAt: '2024-05-02T10:00:00+00:00', comment: 'Absturz',
    hasBundle: true, messageCount: 3, unreadReplies: 2, ...patch,
  })
  const messages: FeedbackMessage[] = [
    { id: 1, team: true, authorName: 'Mara', body: 'Erste', createdAt: '2024-05-01T11:00:00+00:00' },
    { id: 2, team: false, authorName: null, body: 'Meine', createdAt: '2024-05-01T12:00:00+00:00' },
    { id: 3, team: true, authorName: 'Mara', body: 'Zweite', createdAt: '2024-05-01T13:00:00+00:00' },
    { id: 4, team: true, authorName: null, body: 'Dritte', createdAt: '2024-05-01T14:00:00+00:00' },
  ]
  const mountPanel = (props: Record<string, unknown> = {}) =>
    mount(FeedbackPanel, { props: { game: game(), feedback: [feedback()], loadError: null, requestedFeedback: null, ...props } })

  it('lists entries with pills and opens a conversation with its new marks', async () => {
    let unread = 2
    shell.on('api_get_my_feedback', () => ({ feedback: feedback({ unreadReplies: unread }), messages }))
    shell.on('api_mark_feedback_read', () => null)
    shell.on('api_answer_feedback', () => messages[1])
    const w = mountPanel()
    expect(w.find('.status-pill').text()).toBe('Gelesen')
    expect(w.find('.unread-pill').text()).toBe('2 neue Antworten')
    expect(w.find('.entry-summary').text()).toBe('Absturz')
    await w.find('.feedback-entry').trigger('click')
    await settle()
    expect(w.findAll('.message .author').map((a) => a.text())).toEqual(['Du', 'Team · Mara', 'Du', 'Team · Mara', 'Team'])
    const marked = w.findAll('[data-message-id]').filter((m) => m.find('.tag.new').exists()).map((m) => m.attributes('data-message-id'))
    expect(marked).toEqual(['3', '4'])
    expect(w.find('.bundle-note').text()).toBe('Mit Screenshot, Spielstand und Logs')
    expect(shell.callsOf('api_mark_feedback_read').map((c) => c.args)).toEqual([{ feedbackId: 7 }])
    expect(w.emitted('changed')).toHaveLength(1)

    // Answering reloads the same conversation; the marks stay where they were.
    unread = 0
    await w.find('.answer-form textarea').setValue('  Danke!  ')
    await w.find('.answer-form .answer').trigger('click')
    await settle()
    expect(shell.callsOf('api_answer_feedback').map((c) => c.args)).toEqual([{ feedbackId: 7, body: 'Danke!' }])
    expect(w.findAll('.tag.new')).toHaveLength(2)
    expect(w.emitted('changed')).toHaveLength(2)
    await w.find('.breadcrumb button').trigger('click')
    expect(w.find('.feedback-entry').exists()).toBe(true)
  })

  it('sends a new feedback only with text and opens its conversation', async () => {
    shell.on('api_send_feedback', () => 9)
    shell.on('api_get_my_feedback', () => ({ feedback: feedback({ id: 9, unreadReplies: 0, status: 'DONE', comment: null }), messages: [] }))
    const w = mountPanel({ feedback: [] })
    expect(w.find('.empty').text()).toContain('Du hast zu Ember Trail noch kein Feedback geschickt.')
    const send = () => w.find('.new-feedback .send')
    await w.find('.new-feedback textarea').setValue('   ')
    expect(send().attributes('disabled')).toBeDefined()
    await w.find('.new-feedback textarea').trigger('keydown', { key: 'Enter', ctrlKey: true })
    expect(shell.callsOf('api_send_feedback')).toHaveLength(0)
    await w.find('.new-feedback textarea').setValue(' Es ruckelt ')
    await send().trigger('click')
    await settle()
    expect(shell.callsOf('api_send_feedback').map((c) => c.args)).toEqual([{ gameId: 1, text: 'Es ruckelt' }])
    expect(w.emitted('changed')).toHaveLength(1)
    expect(w.find('.page-title').text()).toBe('Feedback zu Ember Trail')
    expect(w.find('.answer-form .text-muted').text()).toContain('als erledigt markiert')
    expect(w.find('.bundle-note').text()).toBe('Nur Screenshot, Spielstand und Logs')
    expect(shell.callsOf('api_mark_feedback_read')).toHaveLength(0)
  })

  it('opens a requested conversation and reports it; a failed send keeps the text', async () => {
    shell.on('api_get_my_feedback', () => ({ feedback: feedback({ unreadReplies: 0 }), messages }))
    shell.on('api_send_feedback', () => {
      throw 'Für heute ist das Limit erreicht. Morgen kannst du wieder schreiben.'
    })
    const w = mountPanel({ requestedFeedback: 7 })
    expect(w.emitted('feedback-opened')).toHaveLength(1)
    await settle()
    expect(w.findAll('.tag.new')).toHaveLength(0)
    await w.find('.breadcrumb button').trigger('click')
    await w.find('.new-feedback textarea').setValue('Text')
    await w.find('.new-feedback .send').trigger('click')
    await settle()
    expect(w.find('.new-feedback .text-error').text()).toBe('Für heute ist das Limit erreicht. Morgen kannst du wieder schreiben.')
    expect((w.find('.new-feedback textarea').element as HTMLTextAreaElement).value).toBe('Text')
  })
})

describe('NewsPanel', () => {
  const entry = (patch: Partial<NewsEntry>): NewsEntry => ({
    type: 'POST', slug: null, title: null, summary: null, versionName: null, platforms: [], releaseNotes: null,
    date: '2024-03-05T10:00:00+00:00', ...patch,
  })
  const entries = [
    entry({ slug: 'fruehling', title: 'Frühling', date: '2024-03-05T10:00:00+00:00', platforms: ['linux'] }),
    entry({ type: 'RELEASE', versionName: '1.4', releaseNotes: '- Neu', platforms: ['windows', 'linux', 'macos'], date: '2024-02-20T10:00:00+00:00' }),
  ]
  const mountPanel = (props: Record<string, unknown> = {}) =>
    mount(NewsPanel, {
      props: { game: game(), entries, total: 2, loadError: null, isLoading: false, seenBefore: null, requestedPost: null, ...props },
    })

  it('marks entries newer than the marker before this visit', () => {
    expect(mountPanel().findAll('.tag.new')).toHaveLength(0)
    const w = mountPanel({ seenBefore: '2024-03-01T00:00:00+00:00' })
    expect(w.findAll('.news-entry').map((e) => e.find('.tag.new').exists())).toEqual([true, false])
  })

  it('shows titles, tags and the fold-out of a release without post', async () => {
    const w = mountPanel()
    const [post, release] = w.findAll('.news-entry')
    expect(post.find('.tag').text()).toBe('Beitrag')
    expect(post.find('.platforms').exists()).toBe(false)
    expect(release.find('.entry-title').text()).toBe('Version 1.4 ist da')
    expect(release.find('.platforms').text()).toBe('für Windows, Linux und macOS')
    expect(release.find('.fold').text()).toBe('Änderungen anzeigen')
    await release.find('.fold').trigger('click')
    expect(release.find('.fold').text()).toBe('Änderungen ausblenden')
    expect(release.find('.fold').attributes('aria-expanded')).toBe('true')
    expect(release.find('.notes').exists()).toBe(true)
    expect(w.find('.more').exists()).toBe(false)
  })

  it('offers older news while fewer are held than the total', async () => {
    const w = mountPanel({ total: 11 })
    await w.find('.more').trigger('click')
    expect(w.emitted('load-more')).toHaveLength(1)
    await w.setProps({ isLoading: true })
    expect(w.find('.more').text()).toBe('Lädt …')
    await w.setProps({ loadError: 'weg' })
    expect(w.find('.more').exists()).toBe(false)
  })

  it('opens a post; only the newest request is shown', async () => {
    const posts = shell.defer('api_get_news_post')
    const w = mountPanel({ requestedPost: 'erster' })
    expect(w.emitted('post-opened')).toHaveLength(1)
    await settle()
    expect(w.find('.post-view .text-muted').text()).toBe('Lädt …')
    await w.setProps({ requestedPost: 'zweiter' })
    await settle()
    const post = (slug: string) => ({ slug, title: slug, summary: '', body: '**fett**', versionName: '1.2', platforms: [], releaseNotes: 'R', publishedAt: '2024-05-01T10:00:00+00:00', updatedAt: null })
    posts[1].resolve(post('zweiter'))
    await settle()
    posts[0].resolve(post('erster'))
    await settle()
    expect(w.find('.post-title').text()).toBe('zweiter')
    expect(w.find('.post-body strong').text()).toBe('fett')
    expect(w.find('.release-notes .card-title').text()).toBe('Was sich in Version 1.2 ändert')
    await w.find('.back').trigger('click')
    expect(w.find('.news-list').exists()).toBe(true)
  })
})

describe('RoadmapPanel', () => {
  const item = (key: string, status: string, ideas: { threadId: number; title: string; voteCount: number }[] = []) =>
    ({ key, title: `Punkt ${key}`, description: null, status, ideas: ideas.map((i) => ({ slug: '', ...i })) }) as Roadmap['later'][0]
  const roadmap: Roadmap = {
    updatedAt: '2024-04-01T10:00:00+00:00',
    milestones: [
      { key: 'm1', title: 'Fertig', target: 'Q1', description: null, status: 'DONE', versionName: '1.2', items: [item('d', 'DONE', [{ threadId: 5, title: 'Alte Idee', voteCount: 3 }])] },
      { key: 'm2', title: 'Jetzt dran', target: 'Q2', description: 'D', status: 'IN_PROGRESS', versionName: null,
        items: [item('a', 'DONE'), item('b', 'DONE'), item('c', 'DROPPED'), item('e', 'IN_PROGRESS', [{ threadId: 12, title: 'Karte', voteCount: 1 }]), item('f', 'PLANNED')] },
      { key: 'm3', title: 'Verworfen', target: null, description: null, status: 'DROPPED', versionName: null, items: [] },
      { key: 'm4', title: 'Danach', target: null, description: null, status: 'PLANNED', versionName: null, items: [] },
    ],
    later: [item('l', 'PLANNED', [{ threadId: 20, title: 'A', voteCount: 3 }, { threadId: 21, title: 'B', voteCount: 1 }])],
  }

  it('shows the four sections without dropped milestones and opens ideas', async () => {
    const w = mount(RoadmapPanel, { props: { game: game(), roadmap, loadError: null, isLoading: true } })
    expect(w.findAll('.section-label').map((s) => s.text())).toEqual(['Geschafft', 'Jetzt', 'Als Nächstes', 'Später'])
    expect(w.findAll('.milestone-title').map((t) => t.text())).toEqual(['Jetzt dran', 'Danach'])
    expect(w.text()).not.toContain('Verworfen ')
    expect(w.find('.done-side').text()).toBe('Version 1.2')
    expect(w.find('.progress-line').text()).toBe('2 von 5 fertig')
    expect(w.find('.later-ideas').text().replace(/\s+/g, ' ')).toBe('Aus der Community: A (3 Stimmen), B (1 Stimme)')
    expect(w.find('.community li').text()).toBe('Karte · 1 Stimme')
    for (const button of w.findAll('.idea')) await button.trigger('click')
    expect(w.emitted('open-idea')?.map((e) => e[0])).toEqual([5, 12, 20, 21])
  })

  it('shows the empty line, the error and the loading text', () => {
    const at = (props: Record<string, unknown>) =>
      mount(RoadmapPanel, { props: { game: game(), roadmap: null, loadError: null, isLoading: false, ...props } })
    expect(at({ roadmap: { milestones: [], later: [], updatedAt: null } }).text()).toContain('Die Roadmap ist noch leer.')
    expect(at({ isLoading: true }).text()).toContain('Lädt …')
    expect(at({ loadError: 'Konnte nicht geladen werden.', roadmap }).find('.text-error').text()).toBe('Konnte nicht geladen werden.')
  })

  it.each([
    ['DONE', 'Fertig', 'done'],
    ['IN_PROGRESS', 'In Arbeit', 'progress'],
    ['PLANNED', 'Geplant', 'planned'],
    ['DROPPED', 'Verworfen', 'planned'],
  ])('status icon %s', (status, label, shape) => {
    const icon = mount(RoadmapStatusIcon, { props: { status } })
    expect(icon.attributes('aria-label')).toBe(label)
    expect(icon.attributes('role')).toBe('img')
    expect(icon.classes()).toContain(`shape-${shape}`)
    expect(icon.find('title').text()).toBe(label)
  })
})

describe('PollsSection', () => {
  it('draws nothing without polls to show, hidden ones alone included', () => {
    const w = mount(PollsSection, {
      props: { gameId: 1, polls: [poll('x', { open: false }), poll('t', { trigger: 'T' }), poll('h', { dismissed: true })] },
    })
    expect(w.find('.polls-section').exists()).toBe(false)
  })

  it('answers a single-choice poll and keeps it with the thanks line', async () => {
    const answered = poll('p', { answered: true, resultsVisibility: 'AFTER_CLOSE' })
    shell.on('api_answer_poll', () => answered)
    const polls = [poll('p', { allowComment: true, closesAt: '2099-06-01T10:00:00+00:00' }), poll('h', { dismissed: true })]
    const w = mount(PollsSection, { props: { gameId: 1, polls } })
    expect(w.find('.polls-head .btn-link').text()).toBe('1 ausgeblendete Umfrage')
    const submit = () => w.find('button[type="submit"]')
    expect(submit().attributes('disabled')).toBeDefined()
    await w.find('input[value="b"]').setValue(true)
    await w.find('textarea').setValue('  ')
    await w.find('form').trigger('submit')
    await settle()
    expect(shell.callsOf('api_answer_poll').map((c) => c.args)).toEqual([{ gameId: 1, pollKey: 'p', options: ['b'], comment: null }])
    expect(w.emitted('updated')?.[0][0]).toEqual(answered)
    await w.setProps({ polls: [answered, polls[1]] })
    expect(w.find('.thanks').text()).toBe('Danke, deine Antwort ist gezählt. Das Ergebnis siehst du, sobald die Umfrage endet.')
  })

  it('a failed answer shows its text and asks for a reload; hiding marks the poll dismissed', async () => {
    shell.on('api_answer_poll', () => {
      throw 'Die Umfrage ist gerade zu Ende gegangen.'
    })
    shell.on('api_dismiss_poll', () => null)
    const w = mount(PollsSection, { props: { gameId: 1, polls: [poll('p', { kind: 'MULTIPLE' })] } })
    await w.find('input[value="a"]').setValue(true)
    await w.find('input[value="b"]').setValue(true)
    await w.find('form').trigger('submit')
    await settle()
    expect(shell.callsOf('api_answer_poll')[0].args).toMatchObject({ options: ['a', 'b'] })
    expect(w.find('.text-error').text()).toBe('Die Umfrage ist gerade zu Ende gegangen.')
    expect(w.emitted('reload')).toHaveLength(1)
    await w.find('.actions .btn-link').trigger('click')
    await settle()
    expect(w.emitted('updated')?.[0][0]).toMatchObject({ key: 'p', dismissed: true })
  })

  it('shows results with percentages and the footer', () => {
    const w = mount(PollsSection, {
      props: { gameId: 1, polls: [poll('r', { answered: true, kind: 'MULTIPLE', results })] },
    })
    expect(w.findAll('.percent').map((p) => p.text())).toEqual(['33 %', '67 %'])
    expect(w.find('[role="progressbar"]').attributes('aria-valuenow')).toBe('33')
    expect(w.find('.results-foot').text()).toBe(
      '3 Personen haben teilgenommen · Zwischenstand · mehrere Antworten je Person · Du hast teilgenommen',
    )
  })
})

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

describe('website links', () => {
  it('encode the service texts they carry and open in the system browser', async () => {
    const { websitePath } = await import('../src/api/website')
    expect(websitePath`/spiele/${'ember-trail'}/neuigkeiten/${'fruehlings-update'}`).toBe(
      '/spiele/ember-trail/neuigkeiten/fruehlings-update',
    )
    expect(websitePath`/spiele/${'a/b'}/neuigkeiten/${'../x?y#z'}`).toBe('/spiele/a%2Fb/neuigkeiten/..%2Fx%3Fy%23z')
    shell.on('app_website_url', () => 'https://example.org')
    shell.on('shell:opener.open_url', () => null)
    const roadmap: Roadmap = { milestones: [], later: [], updatedAt: null }
    const w = mount(RoadmapPanel, { props: { game: game(), roadmap, loadError: null, isLoading: false } })
    await w.find('.page-head .btn-secondary').trigger('click')
    await settle()
    expect(shell.callsOf('shell:opener.open_url').map((c) => c.args)).toEqual([
      { url: 'https://example.org/spiele/ember-trail/roadmap' },
    ])
  })
})
