// The signed-in library: the games with the one shown, and by topic the channels, the feedback list,
// code redemption, the download folder and the one install. Start-up and navigation join them here.
import { nextTick, ref } from 'vue'
import type { LauncherApiType } from '../api/launcher'
import type { GameView, Notification } from '../api/types'
import { errorMessage, formatSize, notificationTarget, type NavigationRequest } from '../helpers'
import { afterFirstFrame, beforeNextPaint } from '../helpers/frames'
import { useChannels } from './useChannels'
import { useDownloadFolder } from './useDownloadFolder'
import { useFeedbackList } from './useFeedbackList'
import { readLastGame, useGames } from './useGames'
import { useInstall } from './useInstall'
import { useRedeem } from './useRedeem'

export { feedbackThrottleMs } from './useFeedbackList'
export { lastGameKey, type LibraryView } from './useGames'

/** Marks the start-up benchmark reads: the games answer, and the end of the first frame showing the list. */
export const gamesAnswerMark = 'kestrum:games-answer'
export const gamesPaintedMark = 'kestrum:games-painted'

function markListPainted(): void {
  if (typeof performance?.mark !== 'function' || typeof requestAnimationFrame !== 'function') return
  // The frame after the render paints the list; the task after that frame's callbacks runs once it is done.
  void nextTick(afterFirstFrame).then(() => performance.mark(gamesPaintedMark))
}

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

export function useLibrary(deps: LibraryDeps) {
  const { api } = deps
  const lib = useGames()
  const channels = useChannels(api, lib)
  const feedback = useFeedbackList(api, deps.now ?? Date.now)
  const folder = useDownloadFolder(api, deps.inShell, deps.chooseFolder)
  const installs = useInstall(api, lib, deps.frame ?? beforeNextPaint)
  const redemption = useRedeem(api, lib, () => channels.loadVersions(channels.selectedChannel.value))
  const loading = ref(true)
  const loadError = ref<string | null>(null)
  const navigationRequest = ref<NavigationRequest | null>(null)
  let endFocus: (() => void) | null = null

  async function start() {
    if (deps.inShell) {
      endFocus = deps.onFocusChanged((focused) => {
        if (focused) void feedback.loadFeedback(false)
      })
    }
    try {
      await folder.loadFolder()
      try {
        const list = await api.getGames()
        performance?.mark?.(gamesAnswerMark)
        lib.games.value = list
        markListPainted()
      } catch (error) {
        loadError.value = errorMessage(error, 'Fehler beim Laden der Spiele')
        console.error('Fehler beim Laden der Spiele:', error)
        return
      }
      const lastId = readLastGame()
      const initial = lib.games.value.find((g) => g.id === lastId) ?? lib.games.value[0]
      if (initial) lib.selectGame(initial)
      void feedback.loadFeedback(true)
      await channels.loadChannels()
      await channels.loadVersions(channels.selectedChannel.value)
    } finally {
      loading.value = false
    }
  }

  function stop() {
    endFocus?.()
    endFocus = null
  }

  function openNotification(n: Notification) {
    const game = lib.games.value.find((g) => g.id === n.gameId)
    if (!game) return
    lib.selectGame(game)
    navigationRequest.value = notificationTarget(n)
  }

  return {
    games: lib.games,
    selectedGame: lib.selectedGame,
    view: lib.view,
    loading,
    loadError,
    ...channels,
    ...feedback,
    redeem: redemption.redeem,
    folder: folder.folder,
    navigationRequest,
    downloadActive: installs.downloadActive,
    selectGame: lib.selectGame,
    mergePatch: lib.mergePatch,
    start,
    stop,
    install: installs.install,
    redeemCode: redemption.redeemCode,
    chooseFolder: folder.chooseFolder,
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
