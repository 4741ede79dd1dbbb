import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import LoginView from '../src/signin/LoginView.vue'
import { installFakeShell, settle, type FakeShell } from './fakeShell'

let shell: FakeShell
let logins: ReturnType<FakeShell['defer']>

beforeEach(() => {
  shell = installFakeShell()
  logins = shell.defer('api_login_browser')
  shell.on('api_get_current_user', () => ['ada@example.org', 'ada'])
})
afterEach(() => shell.uninstall())

const button = (w: ReturnType<typeof mount>) => w.find('button')

describe('LoginView', () => {
  it('shows the hint while pending and emits the user on success', async () => {
    const w = mount(LoginView)
    expect(button(w).text()).toBe('Anmelden oder registrieren')
    await button(w).trigger('click')
    expect(w.find('.hint').text()).toBe('Bitte im Browser anmelden …')
    expect(button(w).text()).toBe('Neu starten')
    logins[0].resolve(null)
    await settle()
    expect(w.emitted('login')).toEqual([[{ id: '1', username: 'ada', email: 'ada@example.org' }]])
  })

  it.each([
    ['Zeitüberschreitung bei der Anmeldung. Bitte starte sie neu.', 'Zeitüberschreitung bei der Anmeldung. Bitte starte sie neu.'],
    ['Anmeldung fehlgeschlagen: invalid_grant', 'Anmeldung fehlgeschlagen: invalid_grant'],
    ['', 'Anmeldung fehlgeschlagen'],
  ])('a failure %j shows %j and offers the button again', async (rejection, text) => {
    const w = mount(LoginView)
    expect(w.find('.error-message').exists()).toBe(false)
    await button(w).trigger('click')
    logins[0].reject(rejection)
    await settle()
    expect(w.find('.error-message').text()).toBe(text)
    expect(button(w).text()).toBe('Anmelden oder registrieren')
    // A new start clears the line at once.
    await button(w).trigger('click')
    expect(w.find('.error-message').exists()).toBe(false)
  })

  it("a restart hides the older attempt's cancellation and stays busy", async () => {
    const w = mount(LoginView)
    await button(w).trigger('click')
    await button(w).trigger('click') // "Neu starten"
    logins[0].reject('Anmeldung abgebrochen.')
    await settle()
    expect(w.find('.error-message').exists()).toBe(false)
    expect(w.find('.hint').exists()).toBe(true)
    logins[1].reject('Browser konnte nicht geöffnet werden: kein Browser')
    await settle()
    expect(w.find('.error-message').text()).toBe('Browser konnte nicht geöffnet werden: kein Browser')
    expect(w.find('.hint').exists()).toBe(false)
  })

  it('a late success of an older attempt is not emitted', async () => {
    const w = mount(LoginView)
    await button(w).trigger('click')
    await button(w).trigger('click')
    logins[0].resolve(null)
    await settle()
    expect(w.emitted('login')).toBeUndefined()
    expect(w.find('.hint').exists()).toBe(true)
    logins[1].resolve(null)
    await settle()
    expect(w.emitted('login')).toHaveLength(1)
  })

  it('shows "Ein Fehler ist aufgetreten" for a thrown value that is not an error', async () => {
    const { LauncherApi } = await import('../src/api/launcher')
    const original = LauncherApi.login
    LauncherApi.login = () => Promise.reject('bare text')
    try {
      const w = mount(LoginView)
      await button(w).trigger('click')
      await settle()
      expect(w.find('.error-message').text()).toBe('Ein Fehler ist aufgetreten')
    } finally {
      LauncherApi.login = original
    }
  })

  it('pauses the glow while the page is hidden and resumes it when shown', async () => {
    let state: DocumentVisibilityState = 'hidden'
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state })
    try {
      const w = mount(LoginView)
      const container = () => w.find('.login-container').classes()
      expect(container()).toContain('glow-paused')
      for (const [next, paused] of [['visible', false], ['hidden', true], ['visible', false]] as const) {
        state = next
        document.dispatchEvent(new Event('visibilitychange'))
        await settle()
        expect(container().includes('glow-paused')).toBe(paused)
      }
      w.unmount()
    } finally {
      delete (document as unknown as Record<string, unknown>).visibilityState
    }
  })
})
