import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { chosenPollKeys, formatParticipants, groupPolls, votePercent } from '../../src/community/format'
import PollsSection from '../../src/community/polls/PollsSection.vue'
import { settle, type FakeShell } from '../fakeShell'
import { isolatedEverywhere, longWord, poll, rlo, setUpShell, tearDown } from './sample'

let shell: FakeShell
beforeEach(() => {
  shell = setUpShell()
})
afterEach(() => tearDown(shell))

describe('poll figures from a lying service', () => {
  it.each([
    [29, 200, 15],
    [23, 40, 58],
    [1, 8, 13],
    [1, 3, 33],
    [2, 3, 67],
    [0, 5, 0],
    [-1, 10, 0],
    [11, 10, 100],
    [5, 0, 0],
    [5, -3, 0],
  ])('%i of %i votes: %i %%', (votes, participants, percent) => expect(votePercent(votes, participants)).toBe(percent))

  it.each([
    [-4, 'Noch niemand hat teilgenommen'],
    [0, 'Noch niemand hat teilgenommen'],
    [1, '1 Person hat teilgenommen'],
  ])('%i participants: %s', (n, text) => expect(formatParticipants(n)).toBe(text))

  it.each([
    // [option keys, chosen rows, keys sent]
    [['a', 'a', 'b'], [0, 1], ['a']],
    [['a', 'a', 'b'], [2, 1], ['a', 'b']],
    [['a', 'b'], [], []],
    [['a', 'b'], [5], []],
  ])('options %j, rows %j: sends %j', (keys, rows, sent) =>
    expect(chosenPollKeys(keys.map((key) => ({ key })), rows)).toEqual(sent),
  )
})

describe('poll groups', () => {
  const results = { participants: 4, options: [{ key: 'a', label: 'A', votes: 3 }, { key: 'b', label: 'B', votes: 1 }] }
  it.each([
    // [shape, poll, open, hidden, results]
    ['open, unanswered, with results', poll('p', { results }), 1, 0, 0],
    ['with a trigger and results', poll('p', { trigger: 'LEVEL_END', results }), 0, 0, 1],
    ['hidden, with results', poll('p', { dismissed: true, results }), 0, 1, 0],
    ['answered, with results', poll('p', { answered: true, results }), 0, 0, 1],
  ])('%s: in one group only', (_shape, p, open, hidden, inResults) => {
    const groups = groupPolls([p], new Set(), true)
    expect([groups.open.length, groups.hidden.length, groups.results.length]).toEqual([open, hidden, inResults])
    const folded = groupPolls([p], new Set(), false)
    expect(folded.results.length).toBe(inResults)
  })

  it('offers no poll with a trigger for answering, and shows a pending one with results once', () => {
    const w = mount(PollsSection, {
      props: { gameId: 1, polls: [poll('t', { trigger: 'LEVEL_END', results }), poll('p', { results })] },
    })
    expect(w.findAll('.poll-card').map((c) => c.attributes('data-poll-key'))).toEqual(['p', 't'])
    expect(w.find('[data-poll-key="t"] form').exists()).toBe(false)
    expect(w.find('[data-poll-key="t"] .results').exists()).toBe(true)
    expect(w.findAll('form')).toHaveLength(1)
  })
})

describe('a poll whose options repeat a key', () => {
  const twins = [{ key: 'a', label: 'Erste' }, { key: 'a', label: 'Zweite' }, { key: 'b', label: 'Dritte' }]

  it('a single-choice click chooses one row, and the key goes out once', async () => {
    shell.on('api_answer_poll', () => poll('p', { options: twins, answered: true }))
    const w = mount(PollsSection, { props: { gameId: 1, polls: [poll('p', { options: twins })] } })
    await w.findAll('input')[1].setValue(true)
    expect(w.findAll('.option').map((o) => o.classes('chosen'))).toEqual([false, true, false])
    await w.find('form').trigger('submit')
    await settle()
    expect(shell.callsOf('api_answer_poll').map((c) => c.args.options)).toEqual([['a']])
  })

  it('a multiple-choice poll sends each key once, in the options order', async () => {
    shell.on('api_answer_poll', () => poll('p', { kind: 'MULTIPLE', options: twins, answered: true }))
    const w = mount(PollsSection, { props: { gameId: 1, polls: [poll('p', { kind: 'MULTIPLE', options: twins })] } })
    const boxes = w.findAll('input')
    for (const i of [2, 1, 0]) await boxes[i].setValue(true)
    expect(w.findAll('.option.chosen')).toHaveLength(3)
    await w.find('form').trigger('submit')
    await settle()
    expect(shell.callsOf('api_answer_poll').map((c) => c.args.options)).toEqual([['a', 'b']])
  })

  it('shows result rows with repeated keys, each once', () => {
    const results = { participants: 2, options: [{ key: 'a', label: 'Erste', votes: 1 }, { key: 'a', label: 'Zweite', votes: 1 }] }
    const w = mount(PollsSection, { props: { gameId: 1, polls: [poll('p', { open: false, results })] } })
    expect(w.findAll('.result .result-head').map((r) => r.text())).toEqual(['Erste50 %', 'Zweite50 %'])
  })
})

it('isolates the question and the labels and lets them wrap', () => {
  const hostile = poll('p', {
    question: `${rlo} ${longWord}?`,
    options: [{ key: 'a', label: rlo }],
    results: { participants: -4, options: [{ key: 'a', label: rlo, votes: -1 }] },
  })
  const w = mount(PollsSection, { props: { gameId: 1, polls: [hostile, { ...hostile, key: 'q', open: false }] } })
  expect(isolatedEverywhere(w.element, rlo)).toEqual({ found: 4, loose: [] })
  expect(w.find('.results-foot').text()).toBe('Noch niemand hat teilgenommen')
  expect(w.find('.percent').text()).toBe('0 %')
})
