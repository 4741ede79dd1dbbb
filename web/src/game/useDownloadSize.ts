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
  // One size load at a time; a request while one runs is carried out after it, once.
  let busy = false
  let again = false

  async function resolveVersion(): Promise<GameVersion | null> {
    const g = game()
    if (g.currentVersion) return g.currentVersion
    const versions = await LauncherApi.getGameVersions(g.activeChannel ?? null)
    return versions.find((v) => v.gameId === g.id) ?? null
  }

  // A size read for a version the game no longer offers (the channel's versions arrived or
  // changed meanwhile) belongs to another channel: it is not shown.
  const stillCurrent = (version: GameVersion) => {
    const current = game().currentVersion
    return !current || current.slug === version.slug
  }

  async function loadOnce() {
    const version = await resolveVersion()
    if (!version || !stillCurrent(version)) return
    const g = game()
    const known = g.totalSizeBytes !== undefined && g.size && g.size !== 'Unbekannt'
    if (loadedFor === version.slug && known) return
    const manifest = await LauncherApi.getManifest(version.slug)
    if (!stillCurrent(version)) return
    report({ id: g.id, totalSizeBytes: manifest.totalSize, size: formatSize(manifest.totalSize) })
    loadedFor = version.slug
  }

  async function load() {
    if (busy) {
      again = true
      return
    }
    busy = true
    try {
      do {
        again = false
        try {
          await loadOnce()
        } catch (error) {
          console.error('Fehler beim Laden der Downloadgröße:', error)
        }
      } while (again)
    } finally {
      busy = false
    }
  }

  return { load }
}
