import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { FeedbackMessage, MyFeedback } from '../../src/api/types'
import FeedbackPanel from '../../src/community/feedback/FeedbackPanel.vue'
import { authorLabel, feedbackMetaParts, feedbackSummary, newReplyIdsOf } from '../../src/community/format'
import { settle, type FakeShell } from '../fakeShell'
import { game, setUpShell, tearDown } from './sample'

let shell: FakeShell
beforeEach(() => {
  shell = setUpShell()
})
afterEach(() => tearDown(shell))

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
    const feedbackMeta = (f: MyFeedback) => feedbackMetaParts(f).map((p) => p.text).join('')
    const f = { id: 1, gameId: 1, unreadReplies: 0, source: 'LAUNCHER', versionName: '1.2', messageCount: 1 } as MyFeedback
    expect(feedbackMeta(f)).toBe('Im Launcher · Version 1.2 · 1 Nachricht')
    expect(feedbackMeta({ ...f, versionName: null, messageCount: 3 })).toBe('Im Launcher · 3 Nachrichten')
    expect(feedbackMeta({ ...f, source: 'GAME', versionName: null, messageCount: 0 })).toBe('Im Spiel')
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

  it('an answer in conversation 7 arriving once 8 is open leaves 8 shown, with its own empty form', async () => {
    shell.on('api_get_my_feedback', (args) => ({
      feedback: feedback({ id: args.feedbackId as number, unreadReplies: 0, comment: 'Gespräch ' + args.feedbackId }),
      messages: [],
    }))
    const answer = shell.defer('api_answer_feedback')
    const w = mountPanel({ requestedFeedback: 7 })
    await settle()
    await w.find('.answer-form textarea').setValue('Für sieben')
    await w.find('.answer-form .answer').trigger('click')
    await w.setProps({ requestedFeedback: 8 })
    await settle()
    const loads = shell.callsOf('api_get_my_feedback').length
    answer[0].resolve(null)
    await settle()
    expect(shell.callsOf('api_get_my_feedback')).toHaveLength(loads)
    expect(w.find('.message.own .prose').text()).toBe('Gespräch 8')
    expect((w.find('.answer-form textarea').element as HTMLTextAreaElement).value).toBe('')
    expect(w.find('.answer-form .answer').text()).not.toContain('Wird gesendet')
    // The answer reached the team all the same: the list and the bell reload.
    expect(w.emitted('changed')).toHaveLength(1)
  })

  it('a new feedback answered once conversation 7 is open leaves 7 shown; its draft goes and the list reloads', async () => {
    shell.on('api_get_my_feedback', (args) => ({
      feedback: feedback({ id: args.feedbackId as number, unreadReplies: 0, comment: 'Gespräch ' + args.feedbackId }),
      messages: [],
    }))
    const sent = shell.defer('api_send_feedback')
    const w = mountPanel()
    await w.find('.new-feedback textarea').setValue('Neu')
    await w.find('.new-feedback .send').trigger('click')
    await w.find('.feedback-entry').trigger('click')
    await settle()
    sent[0].resolve(99)
    await settle()
    expect(shell.callsOf('api_get_my_feedback').map((c) => c.args.feedbackId)).toEqual([7])
    expect(w.find('.message.own .prose').text()).toBe('Gespräch 7')
    expect(w.emitted('changed')).toHaveLength(1)
    await w.find('.breadcrumb button').trigger('click')
    expect((w.find('.new-feedback textarea').element as HTMLTextAreaElement).value).toBe('')
    expect(w.find('.new-feedback .send').text()).toBe('Feedback senden')
  })

  it('a conversation answering after the panel is gone marks nothing read', async () => {
    const loaded = shell.defer('api_get_my_feedback')
    shell.on('api_mark_feedback_read', () => null)
    const w = mountPanel({ requestedFeedback: 7 })
    await settle()
    w.unmount()
    loaded[0].resolve({ feedback: feedback({ unreadReplies: 2 }), messages })
    await settle()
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
