import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { Roadmap } from '../../src/api/types'
import RoadmapStatusIcon from '../../src/community/roadmap/RoadmapStatusIcon.vue'
import RoadmapPanel from '../../src/community/roadmap/RoadmapPanel.vue'
import { settle, type FakeShell } from '../fakeShell'
import { game, setUpShell, tearDown } from './sample'

let shell: FakeShell
beforeEach(() => {
  shell = setUpShell()
})
afterEach(() => tearDown(shell))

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

describe('website links', () => {
  it('encode the service texts they carry and open in the system browser', async () => {
    const { websitePath } = await import('../../src/api/website')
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
