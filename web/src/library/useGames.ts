// The account's games as the library holds them, the game shown and the view of the main area.
import { ref } from 'vue'
import type { GameView } from '../api/types'

export const lastGameKey = 'kestrum_last_game'

export type LibraryView = 'home' | 'settings' | 'game'

/** The game shown at the last start, if any. */
export function readLastGame(): number | null {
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

export function useGames() {
  const games = ref<GameView[]>([])
  const selectedGame = ref<GameView | null>(null)
  const view = ref<LibraryView>('home')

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

  /** After the list was rebuilt, the game shown is its entry again. */
  function reselect() {
    if (!selectedGame.value) return
    const entry = games.value.find((g) => g.id === selectedGame.value!.id)
    if (entry) selectedGame.value = entry
  }

  return { games, selectedGame, view, selectGame, mergePatch, mergeRemoving, reselect }
}

export type Games = ReturnType<typeof useGames>
