// The folder new games are installed into (the settings view), chosen through the shell's dialog.
import { reactive } from 'vue'
import type { LauncherApiType } from '../api/launcher'
import { errorMessage } from '../helpers'

export function useDownloadFolder(
  api: Pick<LauncherApiType, 'getDownloadDirectory' | 'setDownloadDirectory'>,
  inShell: boolean,
  choose: (defaultPath: string | undefined) => Promise<string | null>,
) {
  const folder = reactive({ text: '', saving: false, error: null as string | null })

  async function loadFolder() {
    if (!inShell) {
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

  async function chooseFolder() {
    if (!inShell) return
    folder.error = null
    folder.saving = true
    try {
      const path = await choose(folder.text === '' ? undefined : folder.text)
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

  return { folder, loadFolder, chooseFolder }
}
