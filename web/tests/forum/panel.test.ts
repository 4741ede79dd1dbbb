import { mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { ForumThreadPage } from '../../src/api/types'
import ForumPanel from '../../src/forum/ForumPanel.vue'
import { installFakeShell, settle, type FakeShell } from '../fakeShell'
import { category, detail, game, me, summary, threadPage } from './sample'

let shell: FakeShell
const ideas = category()
const general = category({ slug: 'general', name: 'Allgemein', kind: 'DISCUSSION', description: 'Alles' })
const overview = { categories: [ideas, general], latest: [summary(1), summary(2, { categorySlug: 'general' })] }

const categoryPage = (cat = ideas, threads = [summary(1)], total = threads.length): ForumThreadPage => ({
  category: cat,
  threads,
  sort: 'activity',
  page: 0,
  size: 25,
  total,
})

beforeEach(() => {
  shell = installFakeShell()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  shell.on('api_get_forum', () => overview)
  shell.on('api_get_forum_me', () => me())
  shell.on('api_get_forum_thread', () => threadPage([]))
  shell.on('api_get_forum_category', () => categoryPage())
})

async function mountPanel(props: Record<string, unknown> = {}) {
  const w = mount(ForumPanel, { props: { game: game(), openThread: null, ...props }, attachTo: document.body })
  await settle()
  return w
}

const categoryCalls = () => shell.callsOf('api_get_forum_category').map((c) => c.args)

describe('ForumPanel overview', () => {
  it('shows the categories and the newest threads with their category names', async () => {
    const w = await mountPanel()
    expect(w.findAll('[aria-label="Kategorien"] .category .name').map((n) => n.text())).toEqual(['Ideen', 'Allgemein'])
    expect(w.find('.category.ideas').exists()).toBe(true)
    expect(w.findAll('.latest-block .thread-row .second-line').map((l) => l.text())[1]).toContain('in Allgemein')
    expect(w.find('.latest-block .votes').exists()).toBe(false)
    expect(w.find('.page-head .btn-primary').text()).toBe('Neues Thema')
  })

  it('a slow overview answer after a newer one is dropped', async () => {
    const pending = shell.defer('api_get_forum')
    const w = await mountPanel({ openThread: 11, openThreadFrom: 'overview' })
    // Back from a changed thread: the overview loads again while the first load is still out.
    const view = w.findComponent({ name: 'ForumThreadView' })
    view.vm.$emit('changed')
    view.vm.$emit('back')
    await settle()
    pending[1].resolve({ categories: [category({ name: 'Neu' })], latest: [] })
    await settle()
    pending[0].resolve({ categories: [category({ name: 'Alt' })], latest: [] })
    await settle()
    expect(w.find('.category .name').text()).toBe('Neu')
  })

  it('a failed overview shows its text; failed rights only warn and leave the panel read-only', async () => {
    shell.on('api_get_forum', () => {
      throw 'Konnte nicht geladen werden. Prüfe die Verbindung und versuch es später noch einmal.'
    })
    shell.on('api_get_forum_me', () => {
      throw 'Sitzung abgelaufen. Bitte melde dich erneut an.'
    })
    const w = await mountPanel()
    expect(w.find('.text-error').text()).toBe(
      'Konnte nicht geladen werden. Prüfe die Verbindung und versuch es später noch einmal.',
    )
    expect(w.find('.page-head .btn-primary').exists()).toBe(false)
    expect(w.find('.forum-gate').exists()).toBe(false)
    expect(console.warn).toHaveBeenCalledWith('Forum-Rechte konnten nicht geladen werden:', expect.anything())
  })

  it.each([
    [{ canWrite: false, reason: 'NO_ACCESS' }, true, false],
    [{ canWrite: false, reason: null }, false, false],
    [{ canWrite: true }, false, true],
  ])('rights %j: gate %s, new-thread button %s', async (patch, gate, button) => {
    shell.on('api_get_forum_me', () => me(patch))
    const w = await mountPanel()
    expect(w.find('.forum-gate').exists()).toBe(gate)
    expect(w.find('.page-head .btn-primary').exists()).toBe(button)
  })
})

describe('ForumPanel category', () => {
  it('pages by 25 with "Mehr laden" and offers "Meiste Stimmen" only for ideas', async () => {
    shell.on('api_get_forum_category', (args) =>
      categoryPage(ideas, Array.from({ length: args.page === 0 ? 25 : 1 }, (_, i) => summary(100 + (args.page as number) * 25 + i)), 26),
    )
    const w = await mountPanel()
    await w.find('.category').trigger('click')
    await settle()
    expect(categoryCalls()[0]).toEqual({ gameSlug: 'ember', category: 'ideas', sort: 'activity', page: 0, size: 25 })
    expect(w.findAll('.segmented button').map((b) => b.text())).toEqual(['Aktivität', 'Neueste', 'Meiste Stimmen'])
    expect(w.find('.segmented button.active').attributes('aria-pressed')).toBe('true')
    expect(w.find('.page-head .btn-primary').text()).toBe('Idee vorschlagen')
    expect(w.findAll('.thread-row .votes')).toHaveLength(25)
    expect(w.find('.toolbar .count').text()).toBe('26 Themen')
    expect(w.find('button.more').text()).toBe('Mehr laden (25 von 26)')
    await w.find('button.more').trigger('click')
    await settle()
    expect(categoryCalls()[1]).toMatchObject({ page: 1, size: 25 })
    expect(w.findAll('.thread-row')).toHaveLength(26)
    expect(w.find('button.more').exists()).toBe(false)
  })

  it('25 of 25: no "Mehr laden"; a discussion has two sorts and no vote boxes', async () => {
    shell.on('api_get_forum_category', () => categoryPage(general, Array.from({ length: 25 }, (_, i) => summary(i)), 25))
    const w = await mountPanel()
    await w.findAll('.category')[1].trigger('click')
    await settle()
    expect(w.find('button.more').exists()).toBe(false)
    expect(w.findAll('.segmented button').map((b) => b.text())).toEqual(['Aktivität', 'Neueste'])
    expect(w.find('.thread-row .votes').exists()).toBe(false)
    expect(w.find('.page-head .btn-primary').text()).toBe('Neues Thema')
  })

  it('a sort change empties the list, keeps the total and loads page 0; a stale answer is dropped', async () => {
    const w = await mountPanel()
    shell.on('api_get_forum_category', () => categoryPage(ideas, [summary(1), summary(2)], 2))
    await w.find('.category').trigger('click')
    await settle()
    const pending = shell.defer('api_get_forum_category')
    await w.findAll('.segmented button')[2].trigger('click')
    await w.findAll('.segmented button')[1].trigger('click')
    await settle()
    expect(w.find('.text-muted:not(.count)').text()).toBe('Lädt …')
    expect(w.find('.toolbar .count').text()).toBe('2 Themen')
    expect(categoryCalls().slice(-2).map((a) => [a.sort, a.page])).toEqual([['votes', 0], ['new', 0]])
    pending[1].resolve(categoryPage(ideas, [summary(9, { title: 'Neueste' })], 1))
    await settle()
    pending[0].resolve(categoryPage(ideas, [summary(8, { title: 'Stimmen' })], 1))
    await settle()
    expect(w.findAll('.thread-row .title').map((t) => t.text())).toEqual(['Neueste'])
    // Choosing the sort already set does nothing.
    const before = categoryCalls().length
    await w.findAll('.segmented button')[1].trigger('click')
    expect(categoryCalls()).toHaveLength(before)
  })
})

describe('ForumPanel: a total that overstates', () => {
  it('"Mehr laden" asks for the next page, skips rows already shown and goes after a page adding nothing', async () => {
    // Three threads a page, always the same three, "of 10^15".
    shell.on('api_get_forum_category', () => categoryPage(ideas, [summary(1), summary(2), summary(3)], 10 ** 15))
    const w = await mountPanel()
    await w.find('.category').trigger('click')
    await settle()
    expect(w.find('button.more').text()).toBe('Mehr laden (3 von 1000000000000000)')
    await w.find('button.more').trigger('click')
    await settle()
    expect(categoryCalls().map((a) => a.page)).toEqual([0, 1])
    expect(w.findAll('.thread-row')).toHaveLength(3)
    expect(w.find('button.more').exists()).toBe(false)
    // A new sort starts over, with the button back.
    await w.findAll('.segmented button')[1].trigger('click')
    await settle()
    expect(w.find('button.more').exists()).toBe(true)
  })
})

describe('ForumPanel: service text shown safely', () => {
  const rlo = '\u202e'
  it('names, titles and descriptions are isolated for direction; counts below 0 show as 0', async () => {
    const hostile = category({ name: rlo + 'Ideen', description: rlo + 'Vorschläge', threadCount: -5 })
    shell.on('api_get_forum', () => ({
      categories: [hostile],
      latest: [summary(1, { title: rlo + 'Titel', author: { name: rlo + 'mira', team: false }, replyCount: -1 })],
    }))
    shell.on('api_get_forum_category', () => categoryPage(hostile, [summary(1, { voteCount: -4 })], -2))
    const w = await mountPanel({ game: game('ember', rlo + 'Ember') })
    const isolated = (selector: string) => w.findAll(selector).map((e) => e.element.closest('bdi') !== null)
    expect(w.find('.category .line').text()).toContain('0 Themen')
    expect(w.find('.thread-row .replies').text()).toBe('0')
    // Every text that came from the service sits in its own <bdi>.
    const bdis = w.findAll('bdi').map((b) => b.text())
    expect(bdis).toEqual(expect.arrayContaining([rlo + 'Ember', rlo + 'Ideen', rlo + 'Vorschläge', rlo + 'Titel', rlo + 'mira']))
    expect(w.findAll('bdi').filter((b) => b.text() === rlo + 'Ideen').length).toBeGreaterThanOrEqual(2)
    expect(isolated('.category .name')).toEqual([true])

    await w.find('.category').trigger('click')
    await settle()
    expect(w.find('.toolbar .count').text()).toBe('0 Themen')
    expect(w.find('.thread-row .votes strong').text()).toBe('0')
    expect(w.find('button.more').exists()).toBe(false)
    expect(w.find('.breadcrumb bdi').text()).toBe(rlo + 'Ideen')
    expect(w.find('h1 bdi').text()).toBe(rlo + 'Ideen')
  })
})

describe('ForumPanel navigation', () => {
  it('back from a thread after a change reloads overview and category page 0; without one nothing', async () => {
    const w = await mountPanel()
    await w.find('.category').trigger('click')
    await settle()
    await w.find('.thread-row').trigger('click')
    await settle()
    expect(w.find('.forum-thread').exists()).toBe(true)
    const overviews = shell.callsOf('api_get_forum').length
    const pages = categoryCalls().length
    w.findComponent({ name: 'ForumThreadView' }).vm.$emit('back')
    await settle()
    expect(w.find('.toolbar').exists()).toBe(true)
    expect(shell.callsOf('api_get_forum')).toHaveLength(overviews)
    expect(categoryCalls()).toHaveLength(pages)

    await w.find('.thread-row').trigger('click')
    await settle()
    const view = w.findComponent({ name: 'ForumThreadView' })
    expect(view.props('backLabel')).toBe('Ideen')
    view.vm.$emit('changed')
    view.vm.$emit('back')
    await settle()
    expect(shell.callsOf('api_get_forum')).toHaveLength(overviews + 1)
    expect(categoryCalls()).toHaveLength(pages + 1)
    expect(categoryCalls().at(-1)).toMatchObject({ page: 0 })
  })

  it('an open-thread request without origin goes back to the roadmap', async () => {
    const w = await mountPanel({ openThread: 11 })
    expect(w.emitted('thread-opened')).toHaveLength(1)
    const view = w.findComponent({ name: 'ForumThreadView' })
    expect(view.props('backLabel')).toBe('Roadmap')
    view.vm.$emit('back')
    await settle()
    expect(w.emitted('open-roadmap')).toHaveLength(1)
    expect(w.find('[aria-label="Kategorien"]').exists()).toBe(true)
  })

  it('the thread\'s category breadcrumb does nothing before the overview has loaded', async () => {
    shell.defer('api_get_forum')
    const w = await mountPanel({ openThread: 11, openThreadFrom: 'overview' })
    w.findComponent({ name: 'ForumThreadView' }).vm.$emit('open-category', 'ideas')
    await settle()
    expect(w.find('.forum-thread').exists()).toBe(true)
    expect(categoryCalls()).toHaveLength(0)
  })

  it('a thread created from a category in another category opens it and leaves that list alone', async () => {
    shell.on('api_create_forum_thread', () => detail({ id: 77, category: { slug: 'general', name: 'Allgemein', kind: 'DISCUSSION' } }))
    shell.on('api_get_forum_me', () => me({ hasPosted: false }))
    const w = await mountPanel()
    await w.find('.category').trigger('click')
    await settle()
    await w.find('.page-head .btn-primary').trigger('click')
    await settle()
    const form = w.findComponent({ name: 'ForumNewThread' })
    expect(form.props('initialCategory')).toBe('ideas')
    const pages = categoryCalls().length
    const overviews = shell.callsOf('api_get_forum').length
    form.vm.$emit('created', detail({ id: 77, category: { slug: 'general', name: 'Allgemein', kind: 'DISCUSSION' } }))
    await settle()
    expect(w.findComponent({ name: 'ForumThreadView' }).props('threadId')).toBe(77)
    expect(w.findComponent({ name: 'ForumThreadView' }).props('me')).toMatchObject({ hasPosted: true })
    expect(shell.callsOf('api_get_forum')).toHaveLength(overviews + 1)
    expect(categoryCalls()).toHaveLength(pages)
  })

  it('compose: cancel returns to its origin', async () => {
    const w = await mountPanel()
    await w.find('.page-head .btn-primary').trigger('click')
    await settle()
    expect(w.findComponent({ name: 'ForumNewThread' }).props('initialCategory')).toBeNull()
    w.findComponent({ name: 'ForumNewThread' }).vm.$emit('cancel')
    await settle()
    expect(w.find('[aria-label="Kategorien"]').exists()).toBe(true)
  })

  it('scrolls the page up so the panel\'s top sits 56 pixels below the page\'s top', async () => {
    const page = document.createElement('div')
    page.className = 'game-page'
    document.body.appendChild(page)
    const w = mount(ForumPanel, { props: { game: game(), openThread: null }, attachTo: page })
    await settle()
    page.scrollTop = 500
    vi.spyOn(page, 'getBoundingClientRect').mockReturnValue({ top: 0 } as DOMRect)
    vi.spyOn(w.element as HTMLElement, 'getBoundingClientRect').mockReturnValue({ top: -300 } as DOMRect)
    await w.find('.category').trigger('click')
    await settle()
    expect(page.scrollTop).toBe(144)
  })

  it('"Auf der Website öffnen" opens the forum in the system browser', async () => {
    shell.on('app_website_url', () => 'https://kestrum.example')
    shell.on('shell:opener.open_url', () => null)
    const w = await mountPanel()
    await w.find('.latest-aside .btn-secondary').trigger('click')
    await settle()
    expect(shell.callsOf('shell:opener.open_url')[0].args).toEqual({ url: 'https://kestrum.example/spiele/ember/forum' })
  })
})
