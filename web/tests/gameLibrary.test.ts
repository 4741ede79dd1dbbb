import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeShell, settle, type FakeShell } from './fakeShell'

let shell: FakeShell
const user = { id: '1', username: 'ada', email: 'ada@example.org' }

const detailStub = {
  name: 'GameDetail',
  props: ['game', 'channels', 'selectedChannel', 'request'],
  template: '<div class="detail-stub" />',
}

async function mountLibrary(options: { attachTo?: HTMLElement } = {}) {
  vi.resetModules()
  const { default: GameLibrary } = await import('../src/library/GameLibrary.vue')
  const w = mount(GameLibrary, { props: { user }, global: { stubs: { GameDetail: detailStub } }, ...options })
  await settle()
  return w
}

beforeEach(() => {
  localStorage.clear()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  shell = installFakeShell()
  shell.on('api_get_download_dir', () => '/home/ada/Spiele')
  shell.on('api_get_games', () => [])
  shell.on('api_get_installed_versions', () => [])
  shell.on('api_list_my_feedback', () => [])
  shell.on('api_get_available_channels', () => ['live'])
  shell.on('api_get_game_versions', () => [])
  shell.on('api_logout', () => null)
})
afterEach(() => shell.uninstall())

describe('GameLibrary', () => {
  it('no games: the home view invites to redeem a code', async () => {
    const w = await mountLibrary()
    expect(w.find('.page-title').text()).toBe('Bibliothek')
    expect(w.find('.page-meta').text()).toBe('0 Spiele')
    expect(w.text()).toContain('Noch keine Spiele. Mit einem Zugangscode schaltest du dein erstes frei.')
    expect(w.find('.game-count').text()).toBe('0')
    expect(shell.callsOf('api_get_game_versions')).toHaveLength(0)
  })

  it('redeems through the field and opens the new game', async () => {
    shell.on('api_unlock_game', () => ({ id: 5, name: 'Neu', slug: 'neu' }))
    const w = await mountLibrary()
    const input = w.find('input[aria-label="Spiel-Code"]')
    await w.find('.redeem-card .btn-primary').trigger('click')
    expect(w.find('.redeem-card .text-error').text()).toBe('Bitte gebe einen gültigen Code ein.')
    await input.setValue(' CODE ')
    await input.trigger('keydown', { key: 'Enter' })
    await settle()
    expect(shell.callsOf('api_unlock_game').map((c) => c.args)).toEqual([{ code: 'CODE' }])
    expect(w.find('.detail-stub').exists()).toBe(true)
    expect(localStorage.getItem('kestrum_last_game')).toBe('5')
    await w.find('.nav-item').trigger('click')
    expect(w.find('.redeem-success').text()).toBe('Spiel "Neu" wurde freigeschaltet.')
  })

  it('settings choose the folder through the folder dialog', async () => {
    shell.on('shell:dialog.open', () => '/mnt/spiele')
    shell.on('api_set_download_dir', () => null)
    const w = await mountLibrary()
    await w.findAll('.nav-item')[1].trigger('click')
    expect(w.find('.folder-text').text()).toBe('/home/ada/Spiele')
    await w.find('.settings-card .btn-primary').trigger('click')
    await settle()
    expect(shell.callsOf('shell:dialog.open').map((c) => c.args)).toEqual([{ directory: true, defaultPath: '/home/ada/Spiele' }])
    expect(shell.callsOf('api_set_download_dir').map((c) => c.args)).toEqual([{ path: '/mnt/spiele' }])
    expect(w.find('.folder-text').text()).toBe('/mnt/spiele')
  })

  it('outside the shell the folder choice is unavailable', async () => {
    shell.uninstall()
    const w = await mountLibrary()
    await w.findAll('.nav-item')[1].trigger('click')
    expect(w.find('.folder-text').text()).toBe('Im Browser nicht verfügbar')
    const button = w.find('.settings-card .btn-primary')
    expect(button.text()).toBe('Nur in der Desktop-App verfügbar')
    expect((button.element as HTMLButtonElement).disabled).toBe(true)
  })

  it("carries the game page's events into the shell", async () => {
    shell.on('api_get_games', () => [{ id: 1, name: 'Ember', slug: 'ember' }])
    shell.on('api_get_available_channels', () => ['live', 'beta'])
    shell.on('api_get_game_versions', (args) => [{ id: 9, gameId: 1, name: String(args.channel), slug: `v-${args.channel}` }])
    const w = await mountLibrary()
    const detail = () => w.findComponent(detailStub)
    detail().vm.$emit('select-channel', 'beta')
    await settle()
    expect(shell.callsOf('api_get_game_versions').map((c) => c.args)).toEqual([{ channel: 'live' }, { channel: 'beta' }])
    expect(detail().props('selectedChannel')).toBe('beta')
    expect(detail().props('game').currentVersion.slug).toBe('v-beta')
    detail().vm.$emit('update', { id: 1, size: '2.0 MB', totalSizeBytes: 2097152 })
    await settle()
    expect(detail().props('game')).toMatchObject({ size: '2.0 MB', totalSizeBytes: 2097152 })
    expect(w.find('.game-row .row-name').text()).toBe('Ember')
  })

  it('"Abmelden" signs out through the core, then reports logout', async () => {
    const w = await mountLibrary()
    await w.find('.sign-out').trigger('click')
    await settle()
    expect(shell.callsOf('api_logout')).toHaveLength(1)
    expect(w.emitted('logout')).toHaveLength(1)
  })
  it('"Code einlösen" opens the home view with the code field focused; feedback-changed reloads the list', async () => {
    shell.on('api_get_games', () => [{ id: 1, name: 'Ember', slug: 'ember' }])
    const host = document.body.appendChild(document.createElement('div'))
    const w = await mountLibrary({ attachTo: host })
    expect(w.find('.detail-stub').exists()).toBe(true)
    w.findComponent(detailStub).vm.$emit('feedback-changed')
    await settle()
    expect(shell.callsOf('api_list_my_feedback')).toHaveLength(2)
    await w.find('.redeem-entry').trigger('click')
    await settle()
    expect(document.activeElement).toBe(w.find('input[aria-label="Spiel-Code"]').element)
    w.unmount()
    host.remove()
  })
})
