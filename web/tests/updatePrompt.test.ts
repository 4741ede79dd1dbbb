import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import UpdatePrompt from '../src/components/UpdatePrompt.vue'
import { installFakeShell, settle, type FakeShell } from './fakeShell'

const update = { version: '0.13.0', currentVersion: '0.12.0', body: '**Schneller** starten', date: '2026-12-20' }

let shell: FakeShell
let warn: ReturnType<typeof vi.spyOn>
const mounted: { unmount: () => void }[] = []

beforeEach(() => {
  shell = installFakeShell()
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
  shell.on('shell:opener.open_url', () => null)
})

afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  shell.uninstall()
  vi.restoreAllMocks()
})

async function mountPrompt(kind: string, found: unknown = update, gameRunning = false) {
  shell.on('shell:updater.check', () => found)
  shell.on('app_update_context', () => ({ installKind: kind, gameRunning }))
  const wrapper = mount(UpdatePrompt, { attachTo: document.body })
  mounted.push(wrapper)
  await settle()
  // The dialog opens once the Markdown renderer has loaded (a module load, longer than a settle).
  if (found) await vi.waitFor(() => expect(wrapper.find('[role=dialog]').exists()).toBe(true))
  return wrapper
}

const primary = (w: ReturnType<typeof mount>) => w.find('.update-primary')
const later = (w: ReturnType<typeof mount>) => w.find('.update-secondary')
const channelOf = () => (shell.callsOf('shell:updater.download_and_install')[0].args.onEvent as { __kestrumChannel: number }).__kestrumChannel

describe('UpdatePrompt check', () => {
  it('shows nothing and asks for no context when there is no update', async () => {
    const w = await mountPrompt('deb', null)
    expect(w.find('[role=dialog]').exists()).toBe(false)
    expect(shell.callsOf('shell:updater.check')).toHaveLength(1)
    expect(shell.callsOf('app_update_context')).toHaveLength(0)
  })

  it('only logs a failed check', async () => {
    shell.on('shell:updater.check', () => {
      throw 'Der Update-Server ist nicht erreichbar: timeout'
    })
    const w = mount(UpdatePrompt)
    mounted.push(w)
    await settle()
    expect(w.find('[role=dialog]').exists()).toBe(false)
    expect(warn).toHaveBeenCalledWith('Update-Prüfung fehlgeschlagen:', 'Der Update-Server ist nicht erreichbar: timeout')
  })

  it('only logs a failed context request after a found update', async () => {
    shell.on('shell:updater.check', () => update)
    shell.on('app_update_context', () => {
      throw 'kaputt'
    })
    const w = mount(UpdatePrompt)
    mounted.push(w)
    await settle()
    expect(w.find('[role=dialog]').exists()).toBe(false)
    expect(warn).toHaveBeenCalledWith('Update-Prüfung fehlgeschlagen:', 'kaputt')
  })

  it('does not check outside the desktop shell', async () => {
    shell.uninstall()
    const w = mount(UpdatePrompt)
    mounted.push(w)
    await settle()
    expect(w.find('[role=dialog]').exists()).toBe(false)
    expect(warn).not.toHaveBeenCalled()
  })
})

describe('UpdatePrompt dialog', () => {
  it('shows versions, notes and the website note for an install that does not update itself', async () => {
    const w = await mountPrompt('other')
    const dialog = w.find('[role=dialog]')
    expect(dialog.attributes('aria-modal')).toBe('true')
    expect(dialog.attributes('aria-labelledby')).toBe('update-title')
    expect(w.find('#update-title').text()).toBe('Update auf Version 0.13.0 verfügbar')
    expect(w.find('.update-current').text()).toBe('Installiert: Version 0.12.0')
    expect(w.find('h3').text()).toBe('Neu in dieser Version')
    // Rendered as Markdown from the moment the dialog shows.
    expect(w.find('.update-notes strong').text()).toBe('Schneller')
    expect(w.find('.update-manual').text()).toBe(
      'Diese Installation aktualisiert sich nicht selbst. Lade die neue Version von kestrum.vorlen.de herunter und installiere sie.',
    )
    expect(w.findAll('button').map((b) => b.text())).toEqual(['Download-Seite öffnen', 'Später'])
    expect(primary(w).attributes('disabled')).toBeUndefined()
    await primary(w).trigger('click')
    await settle()
    expect(shell.callsOf('shell:opener.open_url').map((c) => c.args.url)).toEqual(['https://kestrum.vorlen.de/'])
    // The running game is never asked about: the context was read once, at the check.
    expect(shell.callsOf('app_update_context')).toHaveLength(1)
    expect(shell.callsOf('shell:updater.download_and_install')).toHaveLength(0)
  })

  it.each([
    ['deb', 'Linux fragt danach nach deinem Passwort,\nweil das .deb-Paket für das ganze System installiert wird.'],
    ['appimage', null],
    ['nsis', null],
  ])('offers the update for %s with its install note', async (kind, note) => {
    const w = await mountPrompt(kind)
    expect(w.findAll('button').map((b) => b.text())).toEqual(['Jetzt aktualisieren', 'Später'])
    const manual = w.find('.update-manual')
    expect(manual.exists()).toBe(note !== null)
    if (note) expect(manual.element.textContent).toBe(note)
  })

  it.each([[''], [null], [undefined]])('shows "Keine Änderungshinweise." for notes %j', async (body) => {
    const w = await mountPrompt('deb', { version: '1.0.0', currentVersion: '0.12.0', body })
    expect(w.find('.update-notes').text()).toBe('Keine Änderungshinweise.')
  })

  it('goes away for this run on "Später"', async () => {
    const w = await mountPrompt('deb')
    await later(w).trigger('click')
    expect(w.find('[role=dialog]').exists()).toBe(false)
  })
})

describe('UpdatePrompt update action', () => {
  it('downloads with a capped percentage, installs and restarts', async () => {
    const w = await mountPrompt('deb')
    const download = shell.defer('shell:updater.download_and_install')
    shell.on('shell:process.restart', () => new Promise(() => {}))
    await primary(w).trigger('click')
    await settle()
    expect(shell.callsOf('app_update_context')).toHaveLength(2)
    expect(primary(w).text()).toBe('Lädt herunter …')
    expect(primary(w).attributes('disabled')).toBeDefined()
    expect(later(w).attributes('disabled')).toBeDefined()

    const id = channelOf()
    shell.sendChannel(id, { event: 'Started', data: { contentLength: 200 } })
    await flushPromises()
    expect(primary(w).text()).toBe('Lädt herunter …')
    shell.sendChannel(id, { event: 'Progress', data: { chunkLength: 49 } })
    await flushPromises()
    expect(primary(w).text()).toBe('Lädt herunter … 25 %') // 24.5 rounds half up
    shell.sendChannel(id, { event: 'Progress', data: { chunkLength: 8 } })
    await flushPromises()
    expect(primary(w).text()).toBe('Lädt herunter … 29 %') // 28.5 too, though 57 / 200 * 100 is just below it
    shell.sendChannel(id, { event: 'Progress', data: { chunkLength: 250 } })
    await flushPromises()
    expect(primary(w).text()).toBe('Lädt herunter … 100 %')
    shell.sendChannel(id, { event: 'Finished' })
    await flushPromises()
    expect(primary(w).text()).toBe('Wird installiert …')
    expect(primary(w).attributes('disabled')).toBeDefined()
    expect(shell.callsOf('shell:process.restart')).toHaveLength(0)

    download[0].resolve(null)
    await settle()
    expect(shell.callsOf('shell:process.restart')).toHaveLength(1)
    expect(w.find('.update-error').exists()).toBe(false)
  })

  it('shows no percentage while the length is unknown', async () => {
    const w = await mountPrompt('appimage')
    shell.defer('shell:updater.download_and_install')
    await primary(w).trigger('click')
    await settle()
    shell.sendChannel(channelOf(), { event: 'Started', data: { contentLength: null } })
    for (const n of [1000, 5000, 100000]) shell.sendChannel(channelOf(), { event: 'Progress', data: { chunkLength: n } })
    await flushPromises()
    expect(primary(w).text()).toBe('Lädt herunter …')
  })

  it('refuses while a game runs and downloads nothing', async () => {
    const w = await mountPrompt('deb')
    shell.on('app_update_context', () => ({ installKind: 'deb', gameRunning: true }))
    shell.on('shell:updater.download_and_install', () => null)
    await primary(w).trigger('click')
    await settle()
    const error = w.find('.update-error')
    expect(error.element.textContent).toBe('Bitte beende zuerst das laufende Spiel,\ndamit keine Spielzeit verloren geht.')
    expect(primary(w).text()).toBe('Jetzt aktualisieren')
    expect(primary(w).attributes('disabled')).toBeUndefined()
    expect(shell.callsOf('shell:updater.download_and_install')).toHaveLength(0)

    // The next action clears the text.
    shell.on('app_update_context', () => ({ installKind: 'deb', gameRunning: false }))
    shell.defer('shell:updater.download_and_install')
    await primary(w).trigger('click')
    await settle()
    expect(w.find('.update-error').exists()).toBe(false)
  })

  it.each([
    ['download', 'Signatur passt nicht zum Paket', 'Update fehlgeschlagen: Signatur passt nicht zum Paket'],
    ['restart', 'Neustart fehlgeschlagen: No such file', 'Update fehlgeschlagen: Neustart fehlgeschlagen: No such file'],
  ])('a failed %s returns to "Jetzt aktualisieren" with the error and can be retried', async (step, message, shown) => {
    const w = await mountPrompt('deb')
    if (step === 'download') {
      shell.on('shell:updater.download_and_install', () => {
        throw message
      })
    } else {
      shell.on('shell:updater.download_and_install', () => null)
      shell.on('shell:process.restart', () => {
        throw message
      })
    }
    await primary(w).trigger('click')
    await settle()
    expect(w.find('.update-error').text()).toBe(shown)
    expect(primary(w).text()).toBe('Jetzt aktualisieren')
    expect(primary(w).attributes('disabled')).toBeUndefined()
    expect(later(w).attributes('disabled')).toBeUndefined()

    shell.on('shell:updater.download_and_install', () => null)
    shell.on('shell:process.restart', () => new Promise(() => {}))
    await primary(w).trigger('click')
    await settle()
    expect(shell.callsOf('shell:updater.download_and_install')).toHaveLength(2)
    expect(w.find('.update-error').exists()).toBe(false)
  })

  it('a failed context request ends the action without a message', async () => {
    const w = await mountPrompt('deb')
    shell.on('app_update_context', () => {
      throw 'weg'
    })
    await primary(w).trigger('click')
    await settle()
    expect(w.find('.update-error').exists()).toBe(false)
    expect(primary(w).text()).toBe('Jetzt aktualisieren')
    expect(shell.callsOf('shell:updater.download_and_install')).toHaveLength(0)
  })

  it('a second click while the context is asked for starts no second download', async () => {
    const w = await mountPrompt('deb')
    const context = shell.defer('app_update_context')
    shell.defer('shell:updater.download_and_install')
    await primary(w).trigger('click')
    await primary(w).trigger('click')
    await settle()
    expect(context).toHaveLength(1)
    context[0].resolve({ installKind: 'deb', gameRunning: false })
    await settle()
    expect(shell.callsOf('shell:updater.download_and_install')).toHaveLength(1)
  })
})
