import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createLauncherApi, sessionExpiredMessage, type LauncherApiType } from '../src/api/launcher'
import { installFakeShell, type FakeShell } from './fakeShell'
import contract from '../../tests/contracts/commands.json'

let shell: FakeShell
let api: LauncherApiType

beforeEach(() => {
  localStorage.clear()
  shell = installFakeShell()
  api = createLauncherApi()
})

type Row = [method: string, args: unknown[], cmd: string, payload: Record<string, unknown>, session: boolean, fallback: string | null]

const version = { gameId: 1, name: 'Version 1.0', slug: 'v1-0' }

// Every command method: what it sends, whether it runs the session check, its fallback text.
const table: Row[] = [
  ['getGameVersions', [], 'api_get_game_versions', { channel: null }, true, 'Fehler beim Laden der Spielversionen'],
  ['getGameVersions', ['beta'], 'api_get_game_versions', { channel: 'beta' }, true, 'Fehler beim Laden der Spielversionen'],
  ['getUpdateContext', [], 'app_update_context', {}, false, null],
  ['getVersionHistory', [3], 'api_get_version_history', { gameId: 3, channel: null }, true, 'Fehler beim Laden des Update-Verlaufs'],
  ['getVersionHistory', [3, 'live'], 'api_get_version_history', { gameId: 3, channel: 'live' }, true, 'Fehler beim Laden des Update-Verlaufs'],
  ['getAvailableChannels', [], 'api_get_available_channels', {}, true, 'Fehler beim Laden der Channels'],
  ['getManifest', ['v1-0'], 'api_get_manifest', { versionSlug: 'v1-0' }, true, 'Fehler beim Laden des Manifests'],
  ['setDownloadDirectory', ['/games'], 'api_set_download_dir', { path: '/games' }, false, 'Download-Verzeichnis konnte nicht gespeichert werden'],
  ['getDownloadDirectory', [], 'api_get_download_dir', {}, false, 'Download-Verzeichnis konnte nicht geladen werden'],
  ['installGame', [1, version], 'api_install_version', { gameId: 1, versionSlug: 'v1-0', versionName: 'Version 1.0', onProgress: { __kestrumChannel: expect.any(Number) } }, true, 'Fehler beim Installieren des Spiels'],
  ['launchGame', [1], 'api_launch_game', { gameId: 1 }, true, 'Fehler beim Starten des Spiels'],
  ['unlockGame', [' AB-12 '], 'api_unlock_game', { code: ' AB-12 ' }, true, 'Fehler beim Einlösen des Codes'],
  ['listMyFeedback', [], 'api_list_my_feedback', {}, true, 'Feedback konnte nicht geladen werden'],
  ['getMyFeedback', [9], 'api_get_my_feedback', { feedbackId: 9 }, true, 'Feedback konnte nicht geladen werden'],
  ['sendFeedback', [1, 'Hallo'], 'api_send_feedback', { gameId: 1, text: 'Hallo' }, true, 'Feedback konnte nicht gesendet werden'],
  ['answerFeedback', [9, 'Danke'], 'api_answer_feedback', { feedbackId: 9, body: 'Danke' }, true, 'Antwort konnte nicht gesendet werden'],
  ['markFeedbackRead', [9], 'api_mark_feedback_read', { feedbackId: 9 }, true, 'Feedback konnte nicht als gelesen markiert werden'],
  ['getNotifications', [0, 20], 'api_get_notifications', { page: 0, size: 20 }, true, 'Benachrichtigungen konnten nicht geladen werden'],
  ['countUnreadNotifications', [], 'api_count_unread_notifications', {}, true, 'Benachrichtigungen konnten nicht geladen werden'],
  ['markNotificationRead', [4], 'api_mark_notification_read', { notificationId: 4 }, true, 'Benachrichtigung konnte nicht als gelesen markiert werden'],
  ['markNotificationsRead', [], 'api_mark_notifications_read', { gameId: null, kinds: [] }, true, 'Benachrichtigungen konnten nicht als gelesen markiert werden'],
  ['markNotificationsRead', [2, ['NEWS_POST', 'RELEASE']], 'api_mark_notifications_read', { gameId: 2, kinds: ['NEWS_POST', 'RELEASE'] }, true, 'Benachrichtigungen konnten nicht als gelesen markiert werden'],
  ['getPolls', [2], 'api_get_polls', { gameId: 2 }, true, 'Umfragen konnten nicht geladen werden'],
  ['answerPoll', [2, 'fun', ['a'], '   '], 'api_answer_poll', { gameId: 2, pollKey: 'fun', options: ['a'], comment: null }, true, 'Antwort konnte nicht gesendet werden'],
  ['answerPoll', [2, 'fun', ['a', 'b'], '  gut  '], 'api_answer_poll', { gameId: 2, pollKey: 'fun', options: ['a', 'b'], comment: 'gut' }, true, 'Antwort konnte nicht gesendet werden'],
  ['answerPoll', [2, 'fun', []], 'api_answer_poll', { gameId: 2, pollKey: 'fun', options: [], comment: null }, true, 'Antwort konnte nicht gesendet werden'],
  ['dismissPoll', [2, 'fun'], 'api_dismiss_poll', { gameId: 2, pollKey: 'fun' }, true, 'Umfrage konnte nicht ausgeblendet werden'],
  ['getGameNews', ['ember', 1, 10], 'api_get_game_news', { gameSlug: 'ember', page: 1, size: 10 }, false, 'Neuigkeiten konnten nicht geladen werden'],
  ['getNewsPost', ['ember', 'patch'], 'api_get_news_post', { gameSlug: 'ember', postSlug: 'patch' }, false, 'Beitrag konnte nicht geladen werden'],
  ['getRoadmap', ['ember'], 'api_get_roadmap', { gameSlug: 'ember' }, false, 'Roadmap konnte nicht geladen werden'],
  ['getForum', ['ember'], 'api_get_forum', { gameSlug: 'ember' }, false, 'Forum konnte nicht geladen werden'],
  ['getForumCategory', ['ember', 'ideas', 'NEW', 0, 20], 'api_get_forum_category', { gameSlug: 'ember', category: 'ideas', sort: 'NEW', page: 0, size: 20 }, false, 'Themen konnten nicht geladen werden'],
  ['getForumThread', ['ember', 5, 0], 'api_get_forum_thread', { gameSlug: 'ember', threadId: 5, page: 0 }, true, 'Thema konnte nicht geladen werden'],
  ['getForumMe', ['ember'], 'api_get_forum_me', { gameSlug: 'ember' }, true, 'Forum konnte nicht geladen werden'],
  ['createForumThread', ['ember', 'ideas', 'T', 'B'], 'api_create_forum_thread', { gameSlug: 'ember', category: 'ideas', title: 'T', body: 'B' }, true, 'Thema konnte nicht veröffentlicht werden'],
  ['updateForumThread', ['ember', 5, 'T', 'B'], 'api_update_forum_thread', { gameSlug: 'ember', threadId: 5, title: 'T', body: 'B' }, true, 'Thema konnte nicht gespeichert werden'],
  ['deleteForumThread', ['ember', 5], 'api_delete_forum_thread', { gameSlug: 'ember', threadId: 5 }, true, 'Thema konnte nicht gelöscht werden'],
  ['replyToForumThread', ['ember', 5, 'B'], 'api_reply_to_forum_thread', { gameSlug: 'ember', threadId: 5, body: 'B' }, true, 'Antwort konnte nicht gesendet werden'],
  ['updateForumReply', ['ember', 5, 6, 'B'], 'api_update_forum_reply', { gameSlug: 'ember', threadId: 5, replyId: 6, body: 'B' }, true, 'Antwort konnte nicht gespeichert werden'],
  ['deleteForumReply', ['ember', 5, 6], 'api_delete_forum_reply', { gameSlug: 'ember', threadId: 5, replyId: 6 }, true, 'Antwort konnte nicht gelöscht werden'],
  ['voteOnIdea', ['ember', 5, true], 'api_vote_on_idea', { gameSlug: 'ember', threadId: 5, voted: true }, true, 'Stimme konnte nicht gezählt werden'],
  ['reportForumPost', ['ember', { replyId: 7 }, 'SPAM', ' '], 'api_report_forum_post', { gameSlug: 'ember', threadId: null, replyId: 7, reason: 'SPAM', comment: null }, true, 'Meldung konnte nicht gesendet werden'],
  ['reportForumPost', ['ember', { threadId: 5 }, 'OTHER', ' laut '], 'api_report_forum_post', { gameSlug: 'ember', threadId: 5, replyId: null, reason: 'OTHER', comment: 'laut' }, true, 'Meldung konnte nicht gesendet werden'],
  ['websiteUrl', ['/spiele/ember'], 'app_website_url', {}, false, null],
]

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const call = (method: string, args: unknown[]) => (api as any)[method](...args) as Promise<unknown>

describe('LauncherApi command table', () => {
  const answers: Record<string, unknown> = {
    api_get_manifest: [],
    app_website_url: 'https://x',
    api_unlock_game: { id: 1, name: 'Ember', slug: 'ember' },
  }

  it.each(table)('%s%j sends %s', async (method, args, cmd, payload) => {
    shell.on(cmd, () => answers[cmd] ?? null)
    await call(method, args)
    expect(shell.calls).toEqual([{ cmd, args: payload }])
  })

  it.each(table)('%s%j: an empty rejection gives its fallback text', async (method, args, cmd, _p, _s, fallback) => {
    shell.on(cmd, () => { throw '' })
    const outcome = await call(method, args).then(() => 'resolved', (e) => e)
    if (fallback === null) expect(outcome).toBe('')
    else {
      expect(outcome).toBeInstanceOf(Error)
      expect((outcome as Error).message).toBe(fallback)
    }
  })

  it.each(table)('%s%j: the session check runs only for session-aware commands', async (method, args, cmd, _p, session) => {
    const expired = vi.fn()
    api.onSessionExpired(expired)
    shell.on(cmd, () => { throw sessionExpiredMessage })
    const outcome = await call(method, args).then(() => 'resolved', (e) => e)
    expect(expired).toHaveBeenCalledTimes(session ? 1 : 0)
    expect(outcome instanceof Error ? outcome.message : outcome).toBe(sessionExpiredMessage)
  })

  // The core's side of the same contract is checked by tests/core/dispatcher_test.cpp.
  const contracted = new Map(contract.commands.map((c) => [c.name, c.args as [string, string][]]))
  const kindOf: Record<string, (v: unknown) => boolean> = {
    i64: Number.isSafeInteger,
    i32: (v) => Number.isInteger(v) && Math.abs(v as number) < 2 ** 31,
    string: (v) => typeof v === 'string',
    bool: (v) => typeof v === 'boolean',
    'i64?': (v) => v === null || Number.isSafeInteger(v),
    'string?': (v) => v === null || typeof v === 'string',
    'string[]': (v) => Array.isArray(v) && v.every((e) => typeof e === 'string'),
    kinds: (v) => Array.isArray(v) && v.every((e) => typeof e === 'string'),
    reason: (v) => typeof v === 'string',
    channel: (v) => typeof (v as { __kestrumChannel?: unknown } | null)?.__kestrumChannel === 'number',
  }

  it.each(table)('%s%j sends the contract\'s keys and kinds of %s', async (method, args, cmd) => {
    shell.on(cmd, () => answers[cmd] ?? null)
    await call(method, args)
    const expected = contracted.get(cmd)
    expect(expected, `${cmd} is not in the contract`).toBeDefined()
    const sent = shell.calls[0].args
    expect(Object.keys(sent)).toEqual(expected!.map(([key]) => key))
    for (const [key, kind] of expected!) expect(kindOf[kind](sent[key]), `${cmd}: ${key} as ${kind}`).toBe(true)
  })

  it('every command of the contract is sent by a row above or by the flows below', () => {
    const flows = ['api_login_browser', 'api_logout', 'api_get_games', 'api_get_installed_versions', 'api_get_current_user', 'api_check_session', 'app_quit']
    const sent = new Set([...table.map((row) => row[2]), ...flows])
    expect([...contracted.keys()].filter((name) => !sent.has(name))).toEqual([])
    for (const name of flows) expect(contracted.get(name), name).toEqual([])
  })

  it('passes a core message through as the error message', async () => {
    shell.on('api_launch_game', () => { throw 'Spiel ist nicht installiert' })
    await expect(api.launchGame(1)).rejects.toThrow(new Error('Spiel ist nicht installiert'))
  })
})

describe('session-expired text', () => {
  it.each([
    [sessionExpiredMessage, 1],
    [sessionExpiredMessage + ' ', 0],
    [sessionExpiredMessage.toLowerCase(), 0],
    ['Sitzung abgelaufen.', 0],
  ])('%j runs the callback %s times', async (text, times) => {
    const expired = vi.fn()
    api.onSessionExpired(expired)
    shell.on('api_get_available_channels', () => { throw text })
    await expect(api.getAvailableChannels()).rejects.toThrow(text)
    expect(expired).toHaveBeenCalledTimes(times)
  })

  it('a later registration replaces the earlier one; no callback just rethrows', async () => {
    shell.on('api_get_polls', () => { throw sessionExpiredMessage })
    await expect(api.getPolls(1)).rejects.toThrow(sessionExpiredMessage)
    const first = vi.fn()
    const second = vi.fn()
    api.onSessionExpired(first)
    api.onSessionExpired(second)
    await expect(api.getPolls(1)).rejects.toThrow(sessionExpiredMessage)
    expect(first).not.toHaveBeenCalled()
    expect(second).toHaveBeenCalledOnce()
  })

  it('the invokeWithSession rejection is the bare text', async () => {
    shell.on('api_get_games', () => { throw sessionExpiredMessage })
    await expect(api.invokeWithSession('api_get_games')).rejects.toBe(sessionExpiredMessage)
  })
})

describe('sign-in and the stored user', () => {
  it('login builds the user from [email, username], keeps and stores it', async () => {
    shell.on('api_login_browser', () => null)
    shell.on('api_get_current_user', () => ['ada@example.org', 'ada'])
    const user = await api.login()
    expect(user).toEqual({ id: '1', username: 'ada', email: 'ada@example.org' })
    expect(api.getCurrentUser()).toEqual(user)
    expect(localStorage.getItem('kestrum_user')).toBe('{"id":"1","username":"ada","email":"ada@example.org"}')
    expect(shell.calls.map((c) => c.cmd)).toEqual(['api_login_browser', 'api_get_current_user'])
  })

  it.each([
    ['', 'Anmeldung fehlgeschlagen'],
    ['Anmeldung abgebrochen.', 'Anmeldung abgebrochen.'],
  ])('login rejection %j -> %j', async (rejection, text) => {
    shell.on('api_login_browser', () => { throw rejection })
    await expect(api.login()).rejects.toThrow(new Error(text))
  })

  it('a session-expired text during login runs no callback', async () => {
    const expired = vi.fn()
    api.onSessionExpired(expired)
    shell.on('api_login_browser', () => null)
    shell.on('api_get_current_user', () => { throw sessionExpiredMessage })
    await expect(api.login()).rejects.toThrow(sessionExpiredMessage)
    expect(expired).not.toHaveBeenCalled()
  })

  it.each([
    ['not json', null],
    ['', null],
    ['{"id":"1","username":"ada"}', null],
    ['[1,2]', null],
    ['"ada"', null],
    ['{"id":1,"username":"ada","email":"a@b"}', null],
    ['{"id":"1","username":"ada","email":"a@b","x":1}', { id: '1', username: 'ada', email: 'a@b' }],
  ])('stored %j restores %j', (stored, user) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    localStorage.setItem('kestrum_user', stored)
    const fresh = createLauncherApi()
    expect(fresh.getCurrentUser()).toEqual(user)
    expect(fresh.restoreStoredUser()).toEqual(user)
    if (stored === 'not json') expect(error.mock.calls[0][0]).toBe('Failed to restore stored user:')
  })

  it('logout forgets the user only after success and never throws', async () => {
    localStorage.setItem('kestrum_user', '{"id":"1","username":"ada","email":"a@b"}')
    api = createLauncherApi()
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.on('api_logout', () => { throw 'kaputt' })
    await expect(api.logout()).resolves.toBeUndefined()
    expect(error).toHaveBeenCalledWith('Logout failed:', 'kaputt')
    expect(api.getCurrentUser()).not.toBeNull()
    shell.on('api_logout', () => null)
    await api.logout()
    expect(api.getCurrentUser()).toBeNull()
    expect(localStorage.getItem('kestrum_user')).toBeNull()
  })

  it.each([
    [null, true, true],
    [sessionExpiredMessage, false, false],
    ['Verbindung fehlgeschlagen', true, true],
  ])('checkSession with rejection %j -> %s, user kept %s', async (rejection, result, kept) => {
    localStorage.setItem('kestrum_user', '{"id":"1","username":"ada","email":"a@b"}')
    api = createLauncherApi()
    const expired = vi.fn()
    api.onSessionExpired(expired)
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    shell.on('api_check_session', () => { if (rejection !== null) throw rejection; return null })
    await expect(api.checkSession()).resolves.toBe(result)
    expect(api.getCurrentUser() !== null).toBe(kept)
    expect(localStorage.getItem('kestrum_user') !== null).toBe(kept)
    expect(expired).not.toHaveBeenCalled()
  })
})

describe('shaped results', () => {
  it('getGames matches the first installed record with a strictly equal id', async () => {
    shell.on('api_get_games', () => [
      { id: 1, name: 'Ember', slug: 'ember', cover: 'https://x/c.png', publicPage: true },
      { id: 2, name: 'Frost', slug: 'frost', cover: null },
    ])
    shell.on('api_get_installed_versions', () => [
      { gameId: 1, versionSlug: 'a', versionName: 'A' },
      { gameId: 1, versionSlug: 'b', versionName: 'B' },
      { gameId: '2', versionSlug: 'c', versionName: 'C' },
    ])
    const [ember, frost] = await api.getGames()
    expect(ember).toMatchObject({ title: 'Ember', coverImage: 'https://x/c.png', backgroundImage: 'https://x/c.png', version: 'A', isInstalled: true, size: 'Unbekannt', isDownloading: false, hasUpdate: false })
    expect(ember.installedVersion?.versionSlug).toBe('a')
    expect(frost).toMatchObject({ isInstalled: false, coverImage: undefined, version: undefined })
    expect(shell.callsOf('api_get_installed_versions')).toHaveLength(1)
  })

  it.each([
    ['api_get_games', ''],
    ['api_get_installed_versions', ''],
    ['api_get_games', 'Keine Verbindung'],
  ])('getGames fails when %s rejects with %j', async (cmd, text) => {
    shell.on('api_get_games', () => [])
    shell.on('api_get_installed_versions', () => [])
    shell.on(cmd, () => { throw text })
    await expect(api.getGames()).rejects.toThrow(new Error(text || 'Fehler beim Laden der Spiele'))
  })

  it.each([
    [[], 0],
    [[{ fileName: 'a', hash: 'aa', size: 10 }, { fileName: 'b', hash: 'bb', size: 32 }], 42],
  ])('getManifest totals %j', async (entries, total) => {
    shell.on('api_get_manifest', () => entries)
    await expect(api.getManifest('v')).resolves.toEqual({ entries, totalSize: total })
  })

  it.each([
    [{ downloadedBytes: 0, totalBytes: 0 }, 100],
    [{ downloadedBytes: 1048576, totalBytes: 3145728 }, 33],
    [{ downloadedBytes: 1, totalBytes: 2 }, 50],
    [{ downloadedBytes: 29, totalBytes: 200 }, 15],
    [{ downloadedBytes: 5, totalBytes: 4 }, 125],
  ])('installGame progress %j -> %s %%', async (message, percentage) => {
    const updates: unknown[] = []
    shell.on('api_install_version', (args) => {
      shell.sendChannel((args.onProgress as { __kestrumChannel: number }).__kestrumChannel, message)
      return null
    })
    await expect(api.installGame(1, version, (u) => updates.push(u))).resolves.toBeUndefined()
    expect(updates).toEqual([{ percentage, ...message }])
  })

  it('ignores progress that arrives after the answer', async () => {
    let id = 0
    shell.on('api_install_version', (args) => {
      id = (args.onProgress as { __kestrumChannel: number }).__kestrumChannel
      return null
    })
    const updates: unknown[] = []
    await api.installGame(1, version, (u) => updates.push(u))
    shell.sendChannel(id, { downloadedBytes: 1, totalBytes: 1 })
    expect(updates).toEqual([])
  })

  it('unlockGame returns an uninstalled view', async () => {
    shell.on('api_unlock_game', () => ({ id: 1, name: 'Ember', slug: 'ember' }))
    shell.on('api_get_installed_versions', () => [{ gameId: 1, versionSlug: 'a', versionName: 'A' }])
    const view = await api.unlockGame('X')
    expect(view).toMatchObject({ id: 1, isInstalled: false, size: 'Unbekannt', installedVersion: undefined })
  })

  it('websiteUrl appends the path and asks every time', async () => {
    shell.on('app_website_url', () => 'https://kestrum.example')
    await expect(api.websiteUrl('/konto/benachrichtigungen')).resolves.toBe('https://kestrum.example/konto/benachrichtigungen')
    await api.websiteUrl('/x')
    expect(shell.callsOf('app_website_url')).toHaveLength(2)
  })

  it('serverUrl shares one request and asks again after a rejection', async () => {
    const pending = shell.defer('app_website_url')
    const a = api.serverUrl()
    const b = api.serverUrl()
    expect(shell.callsOf('app_website_url')).toHaveLength(1)
    pending[0].reject('weg')
    await expect(a).rejects.toBe('weg')
    await expect(b).rejects.toBe('weg')
    const c = api.serverUrl()
    expect(shell.callsOf('app_website_url')).toHaveLength(2)
    pending[1].resolve('https://kestrum.example')
    await expect(c).resolves.toBe('https://kestrum.example')
    await api.serverUrl()
    expect(shell.callsOf('app_website_url')).toHaveLength(2)
  })
})
