import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { NewsEntry } from '../../src/api/types'
import NewsPanel from '../../src/community/news/NewsPanel.vue'
import { settle, type FakeShell } from '../fakeShell'
import { game, setUpShell, tearDown } from './sample'

let shell: FakeShell
beforeEach(() => {
  shell = setUpShell()
})
afterEach(() => tearDown(shell))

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

describe('NewsPost', () => {
  it.each([
    ['1.2', 'Was sich in Version 1.2 ändert'],
    [null, 'Was sich ändert'],
  ])('release notes of version %s are headed "%s"', async (versionName, heading) => {
    const { default: NewsPost } = await import('../../src/community/news/NewsPost.vue')
    const post = { slug: 's', title: 't', summary: '', body: 'b', versionName, platforms: [], releaseNotes: 'R', publishedAt: '2024-05-01T10:00:00+00:00', updatedAt: null }
    const w = mount(NewsPost, { props: { post } })
    expect(w.find('.release-notes .card-title').text()).toBe(heading)
  })
})
