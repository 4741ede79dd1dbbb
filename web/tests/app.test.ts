import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { cappedPreset } from '../src/windowPresets'
import { installFakeShell, settle, type FakeShell } from './fakeShell'

const expired = 'Sitzung abgelaufen. Bitte melde dich erneut an.'
const storedUser = '{"id":"1","username":"ada","email":"ada@example.org"}'

let shell: FakeShell
const mounted: { unmount: () => void }[] = []

function baseShell() {
  shell = installFakeShell()
  shell.on('shell:app.version', () => '0.12.0')
  for (const op of ['set_min_size', 'set_size', 'center', 'set_skip_taskbar', 'hide', 'minimize', 'toggle_maximize', 'close', 'start_dragging']) {
    shell.on(`shell:window.${op}`, () => null)
  }
  shell.on('shell:window.current_monitor', () => null)
  shell.on('api_check_session', () => null)
  shell.on('api_logout', () => null)
  shell.on('app_quit', () => null)
}

async function mountApp() {
  vi.resetModules()
  const { default: App } = await import('../src/App.vue')
  const { LauncherApi } = await import('../src/api/launcher')
  const host = document.createElement('div')
  document.body.appendChild(host)
  const wrapper = mount(App, { attachTo: host, global: { stubs: { GameLibrary: { template: '<div class="library-stub" />', props: ['user'] }, UpdatePrompt: true } } })
  mounted.push(wrapper)
  await settle()
  return { wrapper, LauncherApi }
}

beforeEach(() => {
  localStorage.clear()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  baseShell()
})
afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  shell.uninstall()
})

describe('window presets', () => {
  const monitor = (width: number, height: number, scaleFactor = 1) => ({ name: 'm', size: { width, height: height + 40 }, workArea: { width, height }, position: { x: 0, y: 0 }, scaleFactor })
  it.each([
    ['library', monitor(1280, 800), { width: 1152, height: 720 }, { width: 1024, height: 640 }],
    ['login', monitor(1280, 800), { width: 960, height: 720 }, { width: 800, height: 600 }],
    ['library', monitor(1366, 768), { width: 1229.4, height: 691.2 }, { width: 1024, height: 640 }],
    ['library', monitor(2560, 1440, 2), { width: 1152, height: 648 }, { width: 1024, height: 640 }],
    ['library', null, { width: 1440, height: 900 }, { width: 1024, height: 640 }],
    ['login', monitor(800, 600), { width: 720, height: 540 }, { width: 720, height: 540 }],
  ] as const)('%s on %j', (view, m, size, min) => {
    const result = cappedPreset(view, m)
    expect(result.size.width).toBeCloseTo(size.width, 6)
    expect(result.size.height).toBeCloseTo(size.height, 6)
    expect(result.min.width).toBeCloseTo(min.width, 6)
    expect(result.min.height).toBeCloseTo(min.height, 6)
  })

  it('applies the login preset at start: minimum, then size, then centre', async () => {
    await mountApp()
    const ops = shell.calls.map((c) => c.cmd).filter((c) => /set_min_size|set_size|center/.test(c))
    expect(ops).toEqual(['shell:window.set_min_size', 'shell:window.set_size', 'shell:window.center'])
    expect(shell.callsOf('shell:window.set_size')[0].args).toEqual({ width: 960, height: 720 })
  })
})

describe('start-up', () => {
  it('shows the version label and the sign-in screen without a stored user', async () => {
    const { wrapper } = await mountApp()
    expect(wrapper.find('.app-version').text()).toBe('Kestrum v0.12.0')
    expect(wrapper.find('.title-bar').exists()).toBe(true)
    expect(wrapper.find('.login-container').exists()).toBe(true)
    expect(shell.callsOf('api_check_session')).toHaveLength(0)
  })

  it.each([
    ['accepted session', () => null, 'library'],
    ['unreachable service', () => { throw 'Verbindung fehlgeschlagen' }, 'library'],
    ['expired session', () => { throw expired }, 'login'],
  ])('stored user with %s opens the %s', async (_name, check, view) => {
    localStorage.setItem('kestrum_user', storedUser)
    shell.on('api_check_session', check)
    const { wrapper } = await mountApp()
    expect(wrapper.find('.library-stub').exists()).toBe(view === 'library')
    expect(wrapper.find('.login-container').exists()).toBe(view === 'login')
    // An expired stored session is forgotten without the sign-out command.
    expect(shell.callsOf('api_logout')).toHaveLength(0)
    if (view === 'library') expect(shell.callsOf('shell:window.set_size').at(-1)!.args).toEqual({ width: 1440, height: 900 })
  })

  it('a failing version read stops before the session check', async () => {
    localStorage.setItem('kestrum_user', storedUser)
    shell.on('shell:app.version', () => { throw 'nope' })
    const { wrapper } = await mountApp()
    expect(wrapper.find('.app-version').exists()).toBe(false)
    expect(shell.callsOf('api_check_session')).toHaveLength(0)
    expect(wrapper.find('.login-container').exists()).toBe(true)
  })

  it('outside the shell: no title bar, no version, no presets, the stored user still checked', async () => {
    localStorage.setItem('kestrum_user', storedUser)
    shell.uninstall()
    const { wrapper } = await mountApp()
    expect(wrapper.find('.title-bar').exists()).toBe(false)
    expect(wrapper.find('.app-version').exists()).toBe(false)
    // The check cannot reach the core; the stored user is kept.
    expect(wrapper.find('.library-stub').exists()).toBe(true)
  })
})

describe('session expired while signed in', () => {
  it('signs out through the core and shows the sign-in screen', async () => {
    localStorage.setItem('kestrum_user', storedUser)
    const { wrapper, LauncherApi } = await mountApp()
    expect(wrapper.find('.library-stub').exists()).toBe(true)
    shell.on('api_get_available_channels', () => { throw expired })
    await expect(LauncherApi.getAvailableChannels()).rejects.toThrow(expired)
    await settle()
    expect(shell.callsOf('api_logout')).toHaveLength(1)
    expect(wrapper.find('.login-container').exists()).toBe(true)
    expect(localStorage.getItem('kestrum_user')).toBeNull()
  })
})

describe('close request', () => {
  it.each([
    ['Beenden', () => true, ['app_quit']],
    ['In Tray minimieren', () => false, ['shell:window.set_skip_taskbar', 'shell:window.hide']],
    ['dismissed dialog', () => { throw 'closed' }, ['shell:window.set_skip_taskbar', 'shell:window.hide']],
  ])('%s', async (_name, answer, expected) => {
    shell.on('shell:dialog.message', answer)
    await mountApp()
    shell.calls.length = 0
    shell.emit('close-requested')
    await settle()
    expect(shell.calls[0]).toEqual({
      cmd: 'shell:dialog.message',
      args: {
        message: 'Soll der Launcher beendet oder in den Tray minimiert werden?',
        title: 'Launcher schließen?',
        buttons: ['Beenden', 'In Tray minimieren'],
      },
    })
    expect(shell.calls.slice(1).map((c) => c.cmd)).toEqual(expected)
    if (expected.length === 2) expect(shell.calls[1].args).toEqual({ skip: true })
  })
})

describe('title bar', () => {
  it.each([
    ['Minimieren', 'shell:window.minimize'],
    ['Maximieren', 'shell:window.toggle_maximize'],
    ['Schließen', 'shell:window.close'],
  ])('%s calls %s', async (label, cmd) => {
    const { wrapper } = await mountApp()
    shell.calls.length = 0
    await wrapper.find(`button[aria-label="${label}"]`).trigger('click')
    await flushPromises()
    expect(shell.calls.map((c) => c.cmd)).toEqual([cmd])
  })

  it('a press on the bar drags, a double press maximises, a press on a button does neither', async () => {
    const { wrapper } = await mountApp()
    shell.calls.length = 0
    const bar = wrapper.find('.title-bar').element
    bar.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1 }))
    bar.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 2 }))
    wrapper.find('.title-text').element.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 2, detail: 1 }))
    wrapper.find('.title-button').element.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1 }))
    await flushPromises()
    expect(shell.calls.map((c) => c.cmd)).toEqual(['shell:window.start_dragging', 'shell:window.toggle_maximize'])
  })
})
