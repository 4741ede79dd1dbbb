// The release channels and the newest version of every game in the selected one.
import { nextTick, ref, watch } from 'vue'
import type { LauncherApiType } from '../api/launcher'
import type { GameVersion } from '../api/types'
import { errorMessage } from '../helpers'
import type { Games } from './useGames'

export function useChannels(api: Pick<LauncherApiType, 'getAvailableChannels' | 'getGameVersions'>, lib: Games) {
  const channels = ref<string[]>([])
  const selectedChannel = ref('live')
  const versionsLoading = ref(false)
  const channelError = ref<string | null>(null)

  function applyVersions(versions: GameVersion[], channel: string) {
    const byGame = new Map<number, GameVersion>()
    for (const v of versions) byGame.set(v.gameId, v)
    for (const game of lib.games.value) {
      const current = byGame.get(game.id)
      game.activeChannel = channel
      if (current) game.currentVersion = current
      else delete game.currentVersion
      const version = game.installedVersion?.versionName ?? current?.name
      if (version === undefined) delete game.version
      else game.version = version
      game.hasUpdate = Boolean(game.installedVersion && current && current.slug !== game.installedVersion.versionSlug)
    }
    lib.reselect()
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
    if (lib.games.value.length === 0) return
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

  return { channels, selectedChannel, versionsLoading, channelError, applyVersions, loadChannels, loadVersions }
}
