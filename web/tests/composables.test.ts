import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, ref } from 'vue'
import { toGameView } from '../src/api/launcher'
import type { GameView } from '../src/api/types'
import { useGeneration } from '../src/composables/useGeneration'
import { useViewRequests, type ViewRequests } from '../src/composables/useViewRequests'
import { usePublicPages } from '../src/game/usePublicPages'
import { usePolls } from '../src/community/polls/usePolls'
import { useVersionHistory } from '../src/game/useVersionHistory'
import type { TabName } from '../src/helpers'
import { installFakeShell, settle, type FakeShell } from './fakeShell'

const game = (): GameView => toGameView({ id: 1, name: 'Ember', slug: 'ember', publicPage: true })

describe('useGeneration', () => {
  it('only the newest ticket is current; invalidate drops them all', () => {
    const g = useGeneration()
    const a = g.begin()
    const b = g.begin()
    expect([g.isCurrent(a), g.isCurrent(b), g.current()]).toEqual([false, true, b])
    g.invalidate()
    expect(g.isCurrent(b)).toBe(false)
  })
})

describe('useViewRequests', () => {
  /** Starts a request of `kind`, lets `meanwhile` happen, then answers: what was applied? */
  async function outcome(kind: 'load' | 'extend' | 'view', meanwhile: (r: ViewRequests) => void, fails = false) {
    const r = useViewRequests()
    const seen: string[] = []
    let settle!: () => void
    const answered = new Promise<void>((resolve) => (settle = resolve))
    const run = r[kind]().run(
      async () => {
        await answered
        if (fails) throw new Error('kaputt')
        return 'antwort'
      },
      { answer: (v) => seen.push(v), error: (e) => seen.push((e as Error).message), finish: () => seen.push('ende') },
    )
    meanwhile(r)
    settle()
    await run
    return seen
  }
  const nothing = () => {}
  const newLoad = (r: ViewRequests) => void r.load()
  const moveOn = (r: ViewRequests) => r.moveOn()
  const happenings = { nothing, 'a new load': newLoad, 'moving on': moveOn }

  it.each([
    ['load', 'nothing', ['antwort', 'ende']],
    ['load', 'a new load', []],
    ['load', 'moving on', []],
    ['extend', 'nothing', ['antwort', 'ende']],
    ['extend', 'a new load', []],
    ['extend', 'moving on', []],
    // An action belongs to the view: a reload in between keeps its answer.
    ['view', 'a new load', ['antwort', 'ende']],
    ['view', 'moving on', []],
  ] as const)('%s, then %s meanwhile: applies %j', async (kind, meanwhile, applied) => {
    expect(await outcome(kind, happenings[meanwhile])).toEqual(applied)
  })

  it('a failure applies like an answer, and is dropped like one', async () => {
    expect(await outcome('view', nothing, true)).toEqual(['kaputt', 'ende'])
    expect(await outcome('view', moveOn, true)).toEqual([])
  })

  it('requests made in a scope are dropped once the scope ends (a component unmounted)', async () => {
    const scope = effectScope()
    const r = scope.run(() => useViewRequests())!
    const seen: string[] = []
    let answer!: (v: string) => void
    const run = r.view().run(() => new Promise<string>((resolve) => (answer = resolve)), { answer: (v) => seen.push(v) })
    scope.stop()
    answer('spät')
    await run
    expect(seen).toEqual([])
  })

  it('a request that loops can ask whether it is still wanted', async () => {
    const r = useViewRequests()
    const pages: number[] = []
    const run = r.load().run(async (live) => {
      for (let page = 0; page < 5 && live(); page++) {
        pages.push(page)
        if (page === 1) r.moveOn()
        await Promise.resolve()
      }
    })
    await run
    expect(pages).toEqual([0, 1])
  })
})

describe('overlapping loads: the older answer arriving last is dropped', () => {
  let shell: FakeShell
  beforeEach(() => {
    localStorage.clear()
    shell = installFakeShell()
    vi.spyOn(console, 'warn').mockImplementation(() => {})
  })
  afterEach(() => shell.uninstall())

  it('version history: answer and error of the older load', async () => {
    const pending = shell.defer('api_get_version_history')
    const h = useVersionHistory(game)
    void h.load()
    void h.load()
    await settle()
    pending[1].resolve([{ gameId: 1, name: 'neu', slug: 'neu' }])
    await settle()
    pending[0].reject('alt kaputt')
    await settle()
    expect(h.history.value.map((v) => v.slug)).toEqual(['neu'])
    expect(h.error.value).toBeNull()
    expect(h.loading.value).toBe(false)
  })

  it('polls: an older answer never replaces a newer one', async () => {
    const pending = shell.defer('api_get_polls')
    const p = usePolls(() => 1)
    void p.load()
    void p.load()
    await settle()
    pending[1].resolve([{ key: 'b' }])
    pending[0].resolve([{ key: 'a' }])
    await settle()
    expect(p.polls.value).toEqual([{ key: 'b' }])
  })

  it('news: a reset drops the first page and a next page that were in flight', async () => {
    const news = shell.defer('api_get_game_news')
    shell.on('api_get_roadmap', () => ({ updatedAt: null, milestones: [] }))
    shell.on('api_get_forum', () => ({ categories: [] }))
    const pages = usePublicPages(game, ref<TabName>('overview'))
    const n = pages.news
    void pages.load()
    await settle()
    news[0].resolve({ entries: [{ id: 1, date: '2024-05-01T10:00:00+00:00' }], total: 11 })
    await settle()
    void n.loadMore()
    await settle()
    pages.reset()
    news[1].resolve({ entries: [{ id: 2 }], total: 11 })
    await settle()
    expect(n.entries.value).toEqual([])
    expect(n.total.value).toBe(0)
  })
})
