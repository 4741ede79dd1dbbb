// The download size of the version a game would install, read from that version's manifest and
// reported to the library as a patch of the game record.
import { LauncherApi } from '../api/launcher'
import type { GameVersion, GameView } from '../api/types'
import { formatSize } from '../helpers'

export function useDownloadSize(
  game: () => GameView,
  report: (patch: Partial<GameView> & { id: number }) => void,
) {
  let loadedFor: string | null = null
  // One size load at a time: a second request while one runs is dropped, not queued.
  let busy = false

  async function resolveVersion(): Promise<GameVersion | null> {
    const g = game()
    if (g.currentVersion) return g.currentVersion
    const versions = await LauncherApi.getGameVersions(g.activeChannel ?? null)
    return versions.find((v) => v.gameId === g.id) ?? null
  }

  async function load() {
    if (busy) return
    try {
      const version = await resolveVersion()
      if (!version) return
      const g = game()
      const known = g.totalSizeBytes !== undefined && g.size && g.size !== 'Unbekannt'
      if (loadedFor === version.slug && known) return
      busy = true
      const manifest = await LauncherApi.getManifest(version.slug)
      report({ id: g.id, totalSizeBytes: manifest.totalSize, size: formatSize(manifest.totalSize) })
      loadedFor = version.slug
    } catch (error) {
      console.error('Fehler beim Laden der Downloadgröße:', error)
    } finally {
      busy = false
    }
  }

  /** Another game: its size is loaded anew. */
  function forget() {
    loadedFor = null
  }

  return { load, forget }
}
