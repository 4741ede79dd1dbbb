// State and actions of the signed-in library: games, channels, versions, feedback, the one download.
import { computed, nextTick, reactive, ref, watch } from 'vue'
import type { LauncherApiType } from '../api/launcher'
import type { GameVersion, GameView, InstallProgressUpdate, MyFeedback, Notification } from '../api/types'
import { errorMessage, formatSize, notificationTarget, type NavigationRequest } from '../helpers'
import { shownText } from '../helpers/serviceText'

export const feedbackThrottleMs = 30000
export const lastGameKey = 'kestrum_last_game'

/** Marks the start-up benchmark reads: the games answer, and the end of the first frame showing the list. */
export const gamesAnswerMark = 'kestrum:games-answer'
export const gamesPaintedMark = 'kestrum:games-painted'

function markListPainted(): void {
  if (typeof performance?.mark !== 'function' || typeof requestAnimationFrame !== 'function') return
  // The frame after the render paints the list; the task after that frame's callbacks runs once it is done.
  void nextTick(() => requestAnimationFrame(() => setTimeout(() => performance.mark(gamesPaintedMark), 0)))
}

export type LibraryView = 'home' | 'settings' | 'game'

export interface LibraryDeps {
  api: Pick<
    LauncherApiType,
    | 'getDownloadDirectory'
    | 'getGames'
    | 'listMyFeedback'
    | 'getAvailableChannels'
    | 'getGameVersions'
    | 'installGame'
    | 'unlockGame'
    | 'setDownloadDirectory'
    | 'logout'
  >
  inShell: boolean
  /** The shell's folder dialog: the chosen path, or null when cancelled. */
  chooseFolder: (defaultPath: string | undefined) => Promise<string | null>
  /** Subscribes to the window's focus changes; returns the end of the subscription. */
  onFocusChanged: (fn: (focused: boolean) => void) => () => void
  now?: () => number
  /** Runs fn before the next paint (the page's animation frame). */
  frame?: (fn: () => void) => void
}

function nextFrame(fn: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => fn())
  else setTimeout(fn, 16)
}

function readLastGame(): number | null {
  try {
    const text = window.localStorage.getItem(lastGameKey)
    if (text === null) return null
    const n = Number(text)
    return Number.isFinite(n) && n !== 0 && text.trim() !== '' ? n : null
  } catch {
    return null
  }
}

function writeLastGame(id: number): void {
  try {
    window.localStorage.setItem(lastGameKey, String(id))
  } catch {
    // Only the choice at the next start is lost.
  }
}

export function useLibrary(deps: LibraryDeps) {
  const { api } = deps
  const now = deps.now ?? Date.now
  const frame = deps.frame ?? nextFrame

  const games = ref<GameView[]>([])
  const selectedGame = ref<GameView | null>(null)
  const view = ref<LibraryView>('home')
  const loading = ref(true)
  const loadError = ref<string | null>(null)
  const channels = ref<string[]>([])
  const selectedChannel = ref('live')
  const versionsLoading = ref(false)
  const channelError = ref<string | null>(null)
  const feedback = ref<MyFeedback[]>([])
  const feedbackError = ref<string | null>(null)
  let lastFeedbackLoad = 0
  const redeem = reactive({ code: '', busy: false, success: null as string | null, error: null as string | null })
  const folder = reactive({ text: '', saving: false, error: null as string | null })
  const navigationRequest = ref<NavigationRequest | null>(null)
  let endFocus: (() => void) | null = null

  const unreadByGame = computed(() => {
    const map = new Map<number, number>()
    for (const f of feedback.value) map.set(f.gameId, (map.get(f.gameId) ?? 0) + Math.max(0, f.unreadReplies ?? 0))
    return map
  })
  const feedbackOf = (gameId: number) => feedback.value.filter((f) => f.gameId === gameId)
  const downloadActive = computed(() => games.value.some((g) => g.isDownloading))

  function selectGame(game: GameView) {
    selectedGame.value = game
    view.value = 'game'
    writeLastGame(game.id)
  }

  // The entry is changed in place, so only what shows the changed keys of this one game renders again.
  function mergePatch(patch: Partial<GameView> & { id: number }) {
    const entry = games.value.find((g) => g.id === patch.id)
    if (entry) {
      Object.assign(entry, patch)
      if (selectedGame.value?.id === patch.id) selectedGame.value = entry
    } else if (selectedGame.value?.id === patch.id) {
      Object.assign(selectedGame.value, patch)
    }
  }

  /** A patch key with the value undefined removes the key from the record. */
  function mergeRemoving(id: number, patch: Record<string, unknown>) {
    mergePatch({ id, ...patch } as Partial<GameView> & { id: number })
    const strip = (g: GameView | null | undefined) => {
      if (!g) return
      for (const [k, v] of Object.entries(patch)) if (v === undefined) delete (g as unknown as Record<string, unknown>)[k]
    }
    strip(games.value.find((g) => g.id === id))
    if (selectedGame.value?.id === id) strip(selectedGame.value)
  }

  function applyVersions(versions: GameVersion[], channel: string) {
    const byGame = new Map<number, GameVersion>()
    for (const v of versions) byGame.set(v.gameId, v)
    for (const game of games.value) {
      const current = byGame.get(game.id)
      game.activeChannel = channel
      if (current) game.currentVersion = current
      else delete game.currentVersion
      const version = game.installedVersion?.versionName ?? current?.name
      if (version === undefined) delete game.version
      else game.version = version
      game.hasUpdate = Boolean(game.installedVersion && current && current.slug !== game.installedVersion.versionSlug)
    }
    if (selectedGame.value) {
      const entry = games.value.find((g) => g.id === selectedGame.value!.id)
      if (entry) selectedGame.value = entry
    }
  }

  async function loadFeedback(force: boolean) {
    if (!force && now() - lastFeedbackLoad < feedbackThrottleMs) return
    lastFeedbackLoad = now()
    try {
      feedback.value = await api.listMyFeedback()
      feedbackError.value = null
    } catch (error) {
      feedbackError.value = errorMessage(error, 'Feedback konnte nicht geladen werden')
      console.warn('Fehler beim Laden des Feedbacks:', error)
    }
  }

  async function loadChannels() {
    try {
      const list = await api.getAvailableChannels()
      channels.value = list.length === 0 ? ['live'] : list
      channelError.value = null
      if (!channels.value.includes(selectedChannel.value)) selectedChannel.value = channels.value[0]
    } catch (error) {
      channelError.value = errorMessage(error, 'Channel konnten nicht geladen werden')
      console.error('Fehler beim Laden der Channels:', error)
      if (channels.value.length === 0) channels.value = ['live']
    }
  }

  async function loadVersions(channel: string) {
    if (games.value.length === 0) return
    versionsLoading.value = true
    channelError.value = null
    try {
      applyVersions(await api.getGameVersions(channel), channel)
    } catch (error) {
      channelError.value = errorMessage(error, 'Spielversionen konnten nicht geladen werden')
      console.error('Fehler beim Laden der Spielversionen:', error)
      applyVersions([], channel)
    } finally {
      versionsLoading.value = false
    }
  }

  // A changed channel reloads the versions once the change has been rendered.
  watch(selectedChannel, (channel) => {
    void nextTick(() => loadVersions(channel))
  })

  async function loadFolder() {
    if (!deps.inShell) {
      folder.text = 'Im Browser nicht verfügbar'
      return
    }
    try {
      folder.text = await api.getDownloadDirectory()
    } catch (error) {
      folder.error = errorMessage(error, 'Fehler beim Laden des Download-Verzeichnisses')
      console.error('Fehler beim Laden des Download-Verzeichnisses:', error)
    }
  }

  async function start() {
    if (deps.inShell) {
      endFocus = deps.onFocusChanged((focused) => {
        if (focused) void loadFeedback(false)
      })
    }
    try {
      await loadFolder()
      try {
        const list = await api.getGames()
        performance?.mark?.(gamesAnswerMark)
        games.value = list
        markListPainted()
      } catch (error) {
        loadError.value = errorMessage(error, 'Fehler beim Laden der Spiele')
        console.error('Fehler beim Laden der Spiele:', error)
        return
      }
      const lastId = readLastGame()
      const initial = games.value.find((g) => g.id === lastId) ?? games.value[0]
      if (initial) selectGame(initial)
      void loadFeedback(true)
      await loadChannels()
      await loadVersions(selectedChannel.value)
    } finally {
      loading.value = false
    }
  }

  function stop() {
    endFocus?.()
    endFocus = null
  }

  async function install(gameId: number) {
    if (downloadActive.value) return
    const version = games.value.find((g) => g.id === gameId)?.currentVersion
    if (!version) {
      mergePatch({ id: gameId, installError: 'Keine Version für den ausgewählten Channel gefunden' })
      return
    }
    mergeRemoving(gameId, { isDownloading: true, downloadProgress: 0, downloadedBytes: 0, installError: undefined })
    // The core reports every MiB; the page shows the latest report once per frame.
    let latest: InstallProgressUpdate | null = null
    let answered = false
    const applyProgress = () => {
      if (latest === null) return
      const p = latest
      latest = null
      mergePatch({
        id: gameId,
        downloadProgress: p.percentage,
        downloadedBytes: p.downloadedBytes,
        totalSizeBytes: p.totalBytes,
        size: formatSize(p.totalBytes),
      })
    }
    try {
      try {
        await api.installGame(gameId, version, (p) => {
          if (answered) return
          if (latest === null) frame(applyProgress)
          latest = p
        })
      } finally {
        answered = true
        applyProgress()
      }
      mergePatch({
        id: gameId,
        isInstalled: true,
        hasUpdate: false,
        version: version.name,
        installedVersion: { gameId, versionSlug: version.slug, versionName: version.name },
      })
    } catch (error) {
      console.error('Download fehlgeschlagen:', error)
      mergePatch({ id: gameId, installError: errorMessage(error, 'Download fehlgeschlagen') })
    } finally {
      mergeRemoving(gameId, { isDownloading: false, downloadedBytes: undefined })
    }
  }

  async function redeemCode() {
    const code = redeem.code.trim()
    redeem.success = null
    redeem.error = null
    if (code === '') {
      redeem.error = 'Bitte gebe einen gültigen Code ein.'
      return
    }
    redeem.busy = true
    try {
      const game = await api.unlockGame(code)
      const index = games.value.findIndex((g) => g.id === game.id)
      if (index >= 0) games.value.splice(index, 1, game)
      else games.value.unshift(game)
      redeem.code = ''
      redeem.success = `Spiel "${shownText(game.name)}" wurde freigeschaltet.`
      await loadVersions(selectedChannel.value)
      selectGame(games.value.find((g) => g.id === game.id) ?? game)
    } catch (error) {
      redeem.error = errorMessage(error, 'Fehler beim Einlösen des Codes')
      console.error('Fehler beim Einlösen des Codes:', error)
    } finally {
      redeem.busy = false
    }
  }

  async function chooseFolder() {
    if (!deps.inShell) return
    folder.error = null
    folder.saving = true
    try {
      const path = await deps.chooseFolder(folder.text === '' ? undefined : folder.text)
      if (path !== null && path !== undefined) {
        await api.setDownloadDirectory(path)
        folder.text = path
      }
    } catch (error) {
      folder.error = errorMessage(error, 'Fehler beim Setzen des Download-Verzeichnisses')
      console.error('Fehler beim Setzen des Download-Verzeichnisses:', error)
    } finally {
      folder.saving = false
    }
  }

  function openNotification(n: Notification) {
    const game = games.value.find((g) => g.id === n.gameId)
    if (!game) return
    selectGame(game)
    navigationRequest.value = notificationTarget(n)
  }

  return {
    games,
    selectedGame,
    view,
    loading,
    loadError,
    channels,
    selectedChannel,
    versionsLoading,
    channelError,
    feedback,
    feedbackError,
    redeem,
    folder,
    navigationRequest,
    unreadByGame,
    feedbackOf,
    downloadActive,
    selectGame,
    mergePatch,
    applyVersions,
    loadFeedback,
    loadChannels,
    loadVersions,
    start,
    stop,
    install,
    redeemCode,
    chooseFolder,
    openNotification,
  }
}

export function progressText(game: GameView): string {
  if ((game.totalSizeBytes ?? 0) > 0 && game.downloadedBytes !== undefined && game.downloadedBytes !== null) {
    return `${formatSize(game.downloadedBytes)} / ${formatSize(game.totalSizeBytes!)}`
  }
  return `${game.downloadProgress ?? 0}%`
}

export function stateOf(game: GameView): { text: string; tone: 'busy' | 'update' | 'ready' | 'idle' } {
  if (game.isDownloading) return { text: `Lädt ${progressText(game)}`, tone: 'busy' }
  if (game.hasUpdate) return { text: 'Update verfügbar', tone: 'update' }
  if (game.isInstalled) return { text: 'Installiert', tone: 'ready' }
  return { text: 'Nicht installiert', tone: 'idle' }
}
