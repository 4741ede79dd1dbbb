// The one download of the library: installing a game's version of the selected channel, with its
// progress merged into the game's record once per frame.
import { computed } from 'vue'
import type { LauncherApiType } from '../api/launcher'
import type { InstallProgressUpdate } from '../api/types'
import { errorMessage, formatSize } from '../helpers'
import type { Games } from './useGames'

export function useInstall(api: Pick<LauncherApiType, 'installGame'>, lib: Games, frame: (fn: () => void) => void) {
  const { games, mergePatch, mergeRemoving } = lib
  const downloadActive = computed(() => games.value.some((g) => g.isDownloading))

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

  return { downloadActive, install }
}
