// Redeeming a game code: the unlocked game joins the list (or replaces its entry) and is shown.
import { reactive } from 'vue'
import type { LauncherApiType } from '../api/launcher'
import { errorMessage } from '../helpers'
import { shownText } from '../helpers/serviceText'
import type { Games } from './useGames'

export function useRedeem(api: Pick<LauncherApiType, 'unlockGame'>, lib: Games, reloadVersions: () => Promise<void>) {
  const redeem = reactive({ code: '', busy: false, success: null as string | null, error: null as string | null })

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
      const games = lib.games.value
      const index = games.findIndex((g) => g.id === game.id)
      if (index >= 0) games.splice(index, 1, game)
      else games.unshift(game)
      redeem.code = ''
      redeem.success = `Spiel "${shownText(game.name)}" wurde freigeschaltet.`
      await reloadVersions()
      lib.selectGame(lib.games.value.find((g) => g.id === game.id) ?? game)
    } catch (error) {
      redeem.error = errorMessage(error, 'Fehler beim Einlösen des Codes')
      console.error('Fehler beim Einlösen des Codes:', error)
    } finally {
      redeem.busy = false
    }
  }

  return { redeem, redeemCode }
}
