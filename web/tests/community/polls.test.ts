import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { Poll } from '../../src/api/types'
import PollsSection from '../../src/community/polls/PollsSection.vue'
import { formatParticipants, formatPollEnd, groupPolls, hiddenPollsLabel, votePercent } from '../../src/community/format'
import { settle, type FakeShell } from '../fakeShell'
import { poll, results, setUpShell, tearDown } from './sample'

let shell: FakeShell
beforeEach(() => {
  shell = setUpShell()
})
afterEach(() => tearDown(shell))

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
