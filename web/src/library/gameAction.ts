// The game page's action button and download facts, derived from the game record.
import type { GameView } from '../api/types'
import { formatSize } from '../helpers'

export function sizeText(game: GameView): string | null {
  if (game.totalSizeBytes === undefined || game.totalSizeBytes === null) {
    return game.size && game.size !== 'Unbekannt' ? game.size : null
  }
  return formatSize(game.totalSizeBytes)
}

export function downloadedText(game: GameView): string | null {
  return game.downloadedBytes === undefined || game.downloadedBytes === null ? null : formatSize(game.downloadedBytes)
}

export function progressPercent(game: GameView): number {
  const total = game.totalSizeBytes ?? 0
  if (total > 0) return Math.min(100, Math.round(((game.downloadedBytes ?? 0) * 10000) / total) / 100)
  return game.downloadProgress ?? 0
}

export function actionLabel(game: GameView, launching: boolean): string {
  const size = sizeText(game)
  const downloaded = downloadedText(game)
  if (launching) return 'Spiel startet...'
  if (game.isDownloading && downloaded !== null && size !== null) return `Lädt herunter... (${downloaded} / ${size})`
  if (game.isDownloading) return `Lädt herunter... (${game.downloadProgress ?? 0}%)`
  if (game.hasUpdate) return size !== null ? `Update (${size})` : 'Update'
  if (game.isInstalled) return 'Spielen'
  return size !== null ? `Installieren (${size})` : 'Installieren'
}

export type ActionStyle = 'play' | 'update' | 'download'

export function actionStyle(game: GameView): ActionStyle {
  if (game.hasUpdate) return 'update'
  return game.isInstalled ? 'play' : 'download'
}

export type ActionIcon = 'play' | 'spinner' | 'download' | null

export function actionIcon(game: GameView, launching: boolean): ActionIcon {
  if (game.isInstalled && !game.hasUpdate && !launching) return 'play'
  if (game.isDownloading) return 'spinner'
  if (!game.isInstalled || game.hasUpdate) return 'download'
  return null
}

export function actionDisabled(game: GameView, launching: boolean, downloadActive: boolean): boolean {
  if (launching || game.isDownloading) return true
  return downloadActive && (!game.isInstalled || game.hasUpdate)
}

/** What a click does: start the game, or ask the library to install it. */
export function actionKind(game: GameView): 'launch' | 'install' {
  return game.isInstalled && !game.hasUpdate ? 'launch' : 'install'
}
