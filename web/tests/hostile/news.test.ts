import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { toGameView } from '../../src/api/launcher'
import type { GameView, NewsEntry } from '../../src/api/types'
import NewsPanel from '../../src/community/news/NewsPanel.vue'
import { usePublicPages } from '../../src/game/usePublicPages'
import { newsEntryTitleParts } from '../../src/community/news/news'
import { joinParts, writeSeenMarker, type TabName } from '../../src/helpers'
import { installFakeShell, settle, type FakeShell } from '../fakeShell'
import { isolatedEverywhere, longWord, rlo } from './sample'

const game = (): GameView =>
  toGameView({ id: 1, name: 'Ember Trail', slug: 'ember-trail', publicPage: true }) as GameView
const entry = (slug: string, date = '2024-03-05T10:00:00+00:00'): NewsEntry => ({
  type: 'POST', slug, title: slug, summary: null, versionName: null, platforms: [], releaseNotes: null, date,
})

let shell: FakeShell
beforeEach(() => {
  localStorage.clear()
  shell = installFakeShell()
  shell.on('api_get_roadmap', () => ({ milestones: [], later: [], updatedAt: null }))
  shell.on('api_get_forum', () => ({ categories: [], latest: [] }))
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  shell.uninstall()
  vi.restoreAllMocks()
})

function startNews(tab: TabName = 'overview') {
  const activeTab = ref<TabName>(tab)
  const scope = effectScope()
  const pages = scope.run(() => usePublicPages(game, activeTab))!
  pages.reset()
  return { news: pages.news, pages, activeTab, stop: () => scope.stop() }
}

describe('older news from a service whose total overstates', () => {
  it('skips entries already held and ends the list after a page that adds nothing', async () => {
    // The first page repeats an entry within itself.
    shell.on('api_get_game_news', (args) => ({
      entries: args.page === 0 ? [entry('a'), entry('b'), entry('a')] : [],
      total: 100_000,
    }))
    const { news, pages, stop } = startNews()
    await pages.load()
    expect(news.entries.value.map((e) => e.slug)).toEqual(['a', 'b'])
    expect(news.total.value).toBe(100_000)

    // Page 0 again (2 held / 10): nothing new, so the button goes.
    await news.loadMore()
    expect(news.entries.value.map((e) => e.slug)).toEqual(['a', 'b'])
    expect(news.total.value).toBe(2)
    expect(shell.callsOf('api_get_game_news').map((c) => c.args.page)).toEqual([0, 0])
    stop()
  })

  it('appends only the new entries of a page that repeats some', async () => {
    const first = Array.from({ length: 10 }, (_, i) => entry(`n${i}`))
    shell.on('api_get_game_news', (args) => ({
      entries: args.page === 0 ? first : [entry('n9'), entry('alt')],
      total: 50,
    }))
    const { news, pages, stop } = startNews()
    await pages.load()
    await news.loadMore()
    expect(news.entries.value.map((e) => e.slug).slice(8)).toEqual(['n8', 'n9', 'alt'])
    expect(news.total.value).toBe(50)
    stop()
  })

  it('takes at most the page it asked for from an answer of 5,000 entries', async () => {
    const all = Array.from({ length: 5000 }, (_, i) => entry(`e${i}`))
    shell.on('api_get_game_news', (args) => ({ entries: all.slice(Number(args.page) * 10), total: 5000 }))
    const { news, pages, stop } = startNews()
    await pages.load()
    expect(news.entries.value.map((e) => e.slug)).toEqual(all.slice(0, 10).map((e) => e.slug))
    await news.loadMore()
    expect(news.entries.value.map((e) => e.slug)).toEqual(all.slice(0, 20).map((e) => e.slug))
    stop()
  })

  it('the panel hides the button once the list has ended, and a negative total shows none', () => {
    const panel = (total: number) =>
      mount(NewsPanel, {
        props: { game: game(), entries: [entry('a')], total, loadError: null, isLoading: false, seenBefore: null, requestedPost: null },
      })
    expect(panel(1).find('.more').exists()).toBe(false)
    expect(panel(2).find('.more').exists()).toBe(true)
    expect(panel(-5).find('.more').exists()).toBe(false)
  })
})

describe('the "Neu" marks', () => {
  it('mark what is new on this visit only, and start again on every entry of the tab', async () => {
    writeSeenMarker('ember-trail', 'news', '2024-03-01T00:00:00+00:00')
    shell.on('api_get_game_news', () => ({ entries: [entry('a', '2024-03-05T10:00:00+00:00')], total: 1 }))
    const { news, pages, activeTab, stop } = startNews('news')
    await pages.load()
    await nextTick()
    expect(news.seenBefore.value).toBe('2024-03-01T00:00:00+00:00')
    activeTab.value = 'overview'
    await nextTick()
    activeTab.value = 'news'
    await nextTick()
    expect(news.seenBefore.value).toBeNull()

    // Something newer on a later visit is marked against the date of the one before.
    shell.on('api_get_game_news', () => ({ entries: [entry('b', '2024-03-09T10:00:00+00:00')], total: 1 }))
    activeTab.value = 'overview'
    await pages.load()
    activeTab.value = 'news'
    await nextTick()
    expect(news.seenBefore.value).toBe('2024-03-05T10:00:00+00:00')
    stop()
  })
})

it.each([
  [{ title: null, versionName: null }, 'Neue Version ist da'],
  [{ versionName: '1.4', title: null }, 'Version 1.4 ist da'],
  [{ title: 'Frühling', versionName: '1.4' }, 'Frühling'],
])('news title of %j: %s', (e, title) => expect(joinParts(newsEntryTitleParts(e))).toBe(title))

it('isolates titles, summaries and version names', async () => {
  const hostile = { ...entry('a'), title: `${rlo} ${longWord}`, summary: rlo }
  const release: NewsEntry = { ...entry('x'), type: 'RELEASE', slug: null, title: null, versionName: rlo }
  const w = mount(NewsPanel, {
    props: { game: game(), entries: [hostile, release], total: 2, loadError: null, isLoading: false, seenBefore: null, requestedPost: null },
  })
  await settle()
  // Title and summary of the post; tag and title of the release.
  expect(isolatedEverywhere(w.element, rlo)).toEqual({ found: 4, loose: [] })
  expect(w.findAll('.entry-title')[1].text()).toBe(`Version ${rlo} ist da`)
  expect(w.findAll('.entry-title')[1].find('bdi').text()).toBe(rlo)
})
