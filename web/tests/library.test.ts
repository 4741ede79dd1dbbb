import { nextTick } from 'vue'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { toGameView } from '../src/api/launcher'
import type { GameVersion, GameView, InstallProgressUpdate } from '../src/api/types'
import { progressText, stateOf, useLibrary, type LibraryDeps } from '../src/library/useLibrary'
import { settle } from './fakeShell'

const game = (id: number, installedSlug?: string) =>
  toGameView(
    { id, name: `Spiel ${id}`, slug: `spiel-${id}` },
    installedSlug ? { gameId: id, versionSlug: installedSlug, versionName: installedSlug.toUpperCase() } : undefined,
  )
const version = (gameId: number, slug: string): GameVersion => ({ gameId, slug, name: slug.toUpperCase() })

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

function setup(overrides: Partial<LibraryDeps['api']> = {}, extra: Partial<LibraryDeps> = {}) {
  const order: string[] = []
  const track = <A extends unknown[], R>(name: string, fn: (...a: A) => R) =>
    vi.fn((...a: A) => {
      order.push(name)
      return fn(...a)
    })
  const api = {
    getDownloadDirectory: track('getDownloadDirectory', async () => '/spiele'),
    getGames: track('getGames', async () => [game(1), game(2, 'v1')]),
    listMyFeedback: track('listMyFeedback', async () => []),
    getAvailableChannels: track('getAvailableChannels', async () => ['live', 'beta']),
    getGameVersions: track('getGameVersions', async (_c?: string | null) => [version(1, 'a1'), version(2, 'v2')]),
    installGame: track('installGame', async (_id: number, _v: GameVersion, _p?: (u: InstallProgressUpdate) => void) => {}),
    unlockGame: track('unlockGame', async (_code: string) => game(3)),
    setDownloadDirectory: track('setDownloadDirectory', async (_p: string) => {}),
    logout: track('logout', async () => {}),
    ...overrides,
  } as unknown as LibraryDeps['api']
  let focus: ((f: boolean) => void) | null = null
  let clock = 100000
  const deps: LibraryDeps = {
    api,
    inShell: true,
    chooseFolder: vi.fn(async () => '/neu'),
    onFocusChanged: (fn) => {
      focus = fn
      return () => (focus = null)
    },
    now: () => clock,
    ...extra,
  }
  const lib = useLibrary(deps)
  return {
    lib,
    api: api as unknown as Record<string, ReturnType<typeof vi.fn>>,
    order,
    deps,
    focus: (f: boolean) => focus?.(f),
    tick: (ms: number) => (clock += ms),
    hasFocusListener: () => focus !== null,
  }
}

beforeEach(() => {
  localStorage.clear()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

describe('start', () => {
  it('runs folder, games, feedback, channels, versions in order and opens the first game', async () => {
    const t = setup()
    await t.lib.start()
    await settle()
    expect(t.order).toEqual(['getDownloadDirectory', 'getGames', 'listMyFeedback', 'getAvailableChannels', 'getGameVersions'])
    expect(t.lib.view.value).toBe('game')
    expect(t.lib.selectedGame.value?.id).toBe(1)
    expect(t.lib.loading.value).toBe(false)
    expect(localStorage.getItem('kestrum_last_game')).toBe('1')
    expect(t.lib.folder.text).toBe('/spiele')
  })

  it.each([
    ['2', 2],
    ['99', 1],
    ['abc', 1],
    ['0', 1],
    ['', 1],
  ])('kestrum_last_game %j opens game %s', async (stored, id) => {
    localStorage.setItem('kestrum_last_game', stored)
    const t = setup()
    await t.lib.start()
    expect(t.lib.selectedGame.value?.id).toBe(id)
  })

  it('a failed game list stops the sequence with its message', async () => {
    const t = setup({ getGames: vi.fn(async () => { throw new Error('Keine Verbindung') }) })
    await t.lib.start()
    expect(t.lib.loadError.value).toBe('Keine Verbindung')
    expect(t.lib.loading.value).toBe(false)
    expect(t.api.listMyFeedback).not.toHaveBeenCalled()
    expect(t.api.getAvailableChannels).not.toHaveBeenCalled()
    expect(console.error).toHaveBeenCalledWith('Fehler beim Laden der Spiele:', expect.any(Error))
  })

  it('no games: stays home and asks for no versions', async () => {
    const t = setup({ getGames: vi.fn(async () => []) })
    await t.lib.start()
    await settle()
    expect(t.lib.view.value).toBe('home')
    expect(t.api.getGameVersions).not.toHaveBeenCalled()
  })

  it('outside the shell: no folder request, no focus subscription', async () => {
    const t = setup({}, { inShell: false })
    await t.lib.start()
    expect(t.lib.folder.text).toBe('Im Browser nicht verfügbar')
    expect(t.api.getDownloadDirectory).not.toHaveBeenCalled()
    expect(t.hasFocusListener()).toBe(false)
  })

  it('focus reloads the feedback at most every 30 s; stop ends the subscription', async () => {
    const t = setup()
    await t.lib.start()
    expect(t.api.listMyFeedback).toHaveBeenCalledTimes(1)
    t.tick(29999)
    t.focus(true)
    expect(t.api.listMyFeedback).toHaveBeenCalledTimes(1)
    t.tick(1)
    t.focus(false)
    expect(t.api.listMyFeedback).toHaveBeenCalledTimes(1)
    t.focus(true)
    expect(t.api.listMyFeedback).toHaveBeenCalledTimes(2)
    await t.lib.loadFeedback(true)
    expect(t.api.listMyFeedback).toHaveBeenCalledTimes(3)
    t.lib.stop()
    expect(t.hasFocusListener()).toBe(false)
  })
})

describe('channels and versions', () => {
  it.each([
    [[], ['live'], 'live'],
    [['beta', 'dev'], ['beta', 'dev'], 'beta'],
    [['dev', 'live'], ['dev', 'live'], 'live'],
  ])('channel answer %j -> channels %j, selected %s', async (answer, channels, selected) => {
    const t = setup({ getAvailableChannels: vi.fn(async () => answer) })
    await t.lib.start()
    await settle()
    expect(t.lib.channels.value).toEqual(channels)
    expect(t.lib.selectedChannel.value).toBe(selected)
    // A replaced channel reloads the versions with the new one.
    expect(t.api.getGameVersions.mock.calls.at(-1)).toEqual([selected])
  })

  it('a failed channel list falls back to live with its message', async () => {
    const t = setup({ getAvailableChannels: vi.fn(async () => { throw new Error('Fehler X') }) })
    await t.lib.start()
    expect(t.lib.channels.value).toEqual(['live'])
    expect(t.lib.channelError.value).toBeNull() // cleared again by the versions load that follows
    expect(console.error).toHaveBeenCalledWith('Fehler beim Laden der Channels:', expect.any(Error))
  })

  it('applies versions: the last per game counts, updates only for installed games on another slug', async () => {
    const t = setup({
      getGameVersions: vi.fn(async () => [version(1, 'a0'), version(1, 'a1'), version(2, 'v2')]),
    })
    await t.lib.start()
    const [g1, g2] = t.lib.games.value
    expect(g1).toMatchObject({ activeChannel: 'live', version: 'A1', hasUpdate: false })
    expect(g1.currentVersion?.slug).toBe('a1')
    expect(g2).toMatchObject({ version: 'V1', hasUpdate: true })
    expect(t.lib.selectedGame.value).toBe(t.lib.games.value[0])
  })

  it('a failed versions load clears every current version and update flag', async () => {
    const t = setup()
    await t.lib.start()
    expect(t.lib.games.value[1].hasUpdate).toBe(true)
    t.api.getGameVersions.mockImplementationOnce(async () => { throw 'bare' })
    await t.lib.loadVersions('beta')
    expect(t.lib.channelError.value).toBe('Spielversionen konnten nicht geladen werden')
    expect(t.lib.games.value.map((g) => [g.hasUpdate, 'currentVersion' in g, g.activeChannel])).toEqual([
      [false, false, 'beta'],
      [false, false, 'beta'],
    ])
    expect(t.lib.versionsLoading.value).toBe(false)
  })

  it('choosing a channel reloads the versions after the change is rendered', async () => {
    const t = setup()
    await t.lib.start()
    t.api.getGameVersions.mockClear()
    t.lib.selectedChannel.value = 'beta'
    expect(t.api.getGameVersions).not.toHaveBeenCalled()
    await nextTick()
    await nextTick()
    expect(t.api.getGameVersions).toHaveBeenCalledWith('beta')
  })
})

describe('installing', () => {
  it('merges start, progress, success and end states', async () => {
    const run = deferred<void>()
    let progress: ((u: InstallProgressUpdate) => void) | undefined
    const frames: (() => void)[] = []
    const t = setup(
      {
        installGame: vi.fn((_id: number, _v: GameVersion, p?: (u: InstallProgressUpdate) => void) => {
          progress = p
          return run.promise
        }),
      },
      { frame: (fn) => frames.push(fn) },
    )
    await t.lib.start()
    t.lib.mergePatch({ id: 1, installError: 'alt' })
    const done = t.lib.install(1)
    const g = () => t.lib.games.value[0]
    expect(g()).toMatchObject({ isDownloading: true, downloadProgress: 0, downloadedBytes: 0 })
    expect('installError' in g()).toBe(false)
    expect(t.lib.downloadActive.value).toBe(true)
    expect(t.api.installGame.mock.calls[0].slice(0, 2)).toEqual([1, version(1, 'a1')])
    progress!({ percentage: 50, downloadedBytes: 1048576, totalBytes: 2097152 })
    frames.splice(0).forEach((fn) => fn())
    expect(g()).toMatchObject({ downloadProgress: 50, downloadedBytes: 1048576, totalSizeBytes: 2097152, size: '2.0 MB' })
    expect(progressText(g())).toBe('1.0 MB / 2.0 MB')
    expect(stateOf(g())).toEqual({ text: 'Lädt 1.0 MB / 2.0 MB', tone: 'busy' })
    expect(t.lib.selectedGame.value).toStrictEqual(g())
    // One download at a time.
    await t.lib.install(2)
    expect(t.api.installGame).toHaveBeenCalledTimes(1)
    run.resolve()
    await done
    expect(g()).toMatchObject({
      isInstalled: true, hasUpdate: false, version: 'A1', isDownloading: false,
      installedVersion: { gameId: 1, versionSlug: 'a1', versionName: 'A1' }, size: '2.0 MB', totalSizeBytes: 2097152,
    })
    expect('downloadedBytes' in g()).toBe(false)
    expect(stateOf(g())).toEqual({ text: 'Installiert', tone: 'ready' })
  })

  it('shows the latest progress once per frame, changes only its own game, and nothing after the answer', async () => {
    const run = deferred<void>()
    let progress!: (u: InstallProgressUpdate) => void
    const frames: (() => void)[] = []
    const t = setup(
      {
        installGame: vi.fn((_id: number, _v: GameVersion, p?: (u: InstallProgressUpdate) => void) => {
          progress = p!
          return run.promise
        }),
      },
      { frame: (fn) => frames.push(fn) },
    )
    await t.lib.start()
    const [first, other] = t.lib.games.value
    const otherBefore = { ...other }
    const done = t.lib.install(1)
    const mib = (n: number) => ({ percentage: n, downloadedBytes: n << 20, totalBytes: 100 << 20 })
    for (let n = 1; n <= 30; ++n) progress(mib(n))
    expect(frames).toHaveLength(1)
    expect(first.downloadedBytes).toBe(0)
    frames.splice(0).forEach((fn) => fn())
    expect(first).toMatchObject({ downloadProgress: 30, downloadedBytes: 30 << 20, size: '100.0 MB' })
    // The entry is the same record, changed in place; the other game is untouched.
    expect(t.lib.games.value[0]).toBe(first)
    expect(t.lib.selectedGame.value).toBe(first)
    expect(t.lib.games.value[1]).toBe(other)
    expect({ ...other }).toEqual(otherBefore)
    // The answer shows the last report at once, even when its frame has not come yet.
    progress(mib(99))
    run.resolve()
    await done
    expect(first).toMatchObject({ downloadProgress: 99, totalSizeBytes: 100 << 20, isInstalled: true, isDownloading: false })
    progress(mib(5))
    frames.splice(0).forEach((fn) => fn())
    expect(first.downloadProgress).toBe(99)
  })

  it.each([
    [new Error('Prüfsumme falsch'), 'Prüfsumme falsch'],
    ['bare', 'Download fehlgeschlagen'],
  ])('a failure %j keeps the install state and shows %j', async (error, text) => {
    const t = setup({ installGame: vi.fn(async () => { throw error }) })
    await t.lib.start()
    const before = { ...t.lib.games.value[1] }
    await t.lib.install(2)
    const g = t.lib.games.value[1]
    expect(g.installError).toBe(text)
    expect(g).toMatchObject({ isInstalled: before.isInstalled, hasUpdate: before.hasUpdate, installedVersion: before.installedVersion, isDownloading: false })
    expect(console.error).toHaveBeenCalledWith('Download fehlgeschlagen:', error)
  })

  it('without a version in the channel it starts nothing', async () => {
    const t = setup({ getGameVersions: vi.fn(async () => []) })
    await t.lib.start()
    await t.lib.install(1)
    expect(t.api.installGame).not.toHaveBeenCalled()
    expect(t.lib.games.value[0].installError).toBe('Keine Version für den ausgewählten Channel gefunden')
  })

  it('a patch for a game not in the list changes only the selected game', async () => {
    const t = setup()
    await t.lib.start()
    const lone = { ...game(9) } as GameView
    t.lib.selectGame(lone)
    t.lib.mergePatch({ id: 9, size: '1.0 MB' })
    expect(t.lib.selectedGame.value?.size).toBe('1.0 MB')
    expect(t.lib.games.value.some((g) => g.id === 9)).toBe(false)
  })
})

describe('redeeming', () => {
  it.each([['   '], ['']])('an empty code %j asks for a valid one', async (code) => {
    const t = setup()
    t.lib.redeem.code = code
    await t.lib.redeemCode()
    expect(t.lib.redeem.error).toBe('Bitte gebe einen gültigen Code ein.')
    expect(t.api.unlockGame).not.toHaveBeenCalled()
  })

  it('puts a new game first, reloads versions, then opens it', async () => {
    const t = setup()
    await t.lib.start()
    t.api.getGameVersions.mockClear()
    t.lib.redeem.code = '  NEU-1  '
    await t.lib.redeemCode()
    expect(t.api.unlockGame).toHaveBeenCalledWith('NEU-1')
    expect(t.lib.games.value.map((g) => g.id)).toEqual([3, 1, 2])
    expect(t.lib.redeem).toMatchObject({ code: '', success: 'Spiel "Spiel 3" wurde freigeschaltet.', error: null, busy: false })
    expect(t.api.getGameVersions).toHaveBeenCalledTimes(1)
    expect(t.lib.selectedGame.value?.id).toBe(3)
    expect(t.lib.view.value).toBe('game')
  })

  it('a code of a game already in the list replaces its entry', async () => {
    const t = setup({ unlockGame: vi.fn(async () => game(2)) })
    await t.lib.start()
    t.lib.redeem.code = 'X'
    await t.lib.redeemCode()
    expect(t.lib.games.value.map((g) => g.id)).toEqual([1, 2])
    expect(t.lib.games.value[1]).toMatchObject({ isInstalled: false, size: 'Unbekannt' })
  })

  it.each([
    [new Error('Code ungültig'), 'Code ungültig'],
    [42, 'Fehler beim Einlösen des Codes'],
  ])('a failure %j keeps the code and shows %j', async (error, text) => {
    const t = setup({ unlockGame: vi.fn(async () => { throw error }) })
    t.lib.redeem.code = 'ABC'
    await t.lib.redeemCode()
    expect(t.lib.redeem).toMatchObject({ code: 'ABC', error: text, success: null, busy: false })
  })
})

describe('download folder', () => {
  it.each([
    ['a chosen folder is saved and shown', async () => '/neu', '/neu', [['/neu']], null],
    ['a cancelled dialog saves nothing', async () => null, '/spiele', [], null],
    ['a failing dialog shows the fallback', async () => { throw 'nein' }, '/spiele', [], 'Fehler beim Setzen des Download-Verzeichnisses'],
  ])('%s', async (_n, dialog, text, saves, error) => {
    const t = setup({}, { chooseFolder: vi.fn(dialog) })
    await t.lib.start()
    await t.lib.chooseFolder()
    expect(t.deps.chooseFolder).toHaveBeenCalledWith('/spiele')
    expect(t.lib.folder).toMatchObject({ text, error, saving: false })
    expect(t.api.setDownloadDirectory.mock.calls).toEqual(saves)
  })

  it('a failed save shows its message', async () => {
    const t = setup({ setDownloadDirectory: vi.fn(async () => { throw new Error('Ordner nicht beschreibbar') }) })
    await t.lib.start()
    await t.lib.chooseFolder()
    expect(t.lib.folder).toMatchObject({ text: '/spiele', error: 'Ordner nicht beschreibbar' })
  })
})

describe('notifications and state text', () => {
  it.each([
    [{ id: 1, gameId: 2, kind: 'FEEDBACK_REPLY', subjectId: 8 }, 2, { tab: 'feedback', feedbackId: 8 }],
    [{ id: 1, gameId: 77, kind: 'RELEASE' }, 1, null],
  ])('opening %j', async (n, selected, request) => {
    const t = setup()
    await t.lib.start()
    t.lib.openNotification(n)
    expect(t.lib.selectedGame.value?.id).toBe(selected)
    expect(t.lib.navigationRequest.value).toEqual(request)
  })

  it.each([
    [{ isDownloading: true, downloadProgress: 12 }, 'Lädt 12%', 'busy'],
    [{ isDownloading: true, totalSizeBytes: 0, downloadedBytes: 5 }, 'Lädt 0%', 'busy'],
    [{ hasUpdate: true, isInstalled: true }, 'Update verfügbar', 'update'],
    [{ isInstalled: true }, 'Installiert', 'ready'],
    [{}, 'Nicht installiert', 'idle'],
  ])('%j -> %s', (patch, text, tone) => {
    expect(stateOf({ ...game(1), ...patch } as GameView)).toEqual({ text, tone })
  })
})
