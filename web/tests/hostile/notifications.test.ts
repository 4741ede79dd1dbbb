import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import NotificationBell from '../../src/components/NotificationBell.vue'
import { settle, type FakeShell } from '../fakeShell'
import { notification as entry, isolatedEverywhere, longWord, rlo, setUpShell, tearDown } from './sample'

let shell: FakeShell
beforeEach(() => {
  shell = setUpShell()
})
afterEach(() => tearDown(shell))

async function openBell() {
  const w = mount(NotificationBell, { attachTo: document.body })
  await settle()
  await w.find('.bell-button').trigger('click')
  await settle()
  return w
}

describe('the notification bell against a lying service', () => {
  it('lists at most the page it asked for', async () => {
    shell.on('api_count_unread_notifications', () => 10_000)
    shell.on('api_get_notifications', () => ({
      entries: Array.from({ length: 10_000 }, (_, i) => entry(i + 1)),
      unread: 10_000,
      page: 0,
      size: 20,
      total: 10_000,
    }))
    const w = await openBell()
    expect(w.findAll('.entry')).toHaveLength(20)
    expect(w.find('.foot').text()).toBe('Alle 10000 auf der Website')
    w.unmount()
  })

  it.each([
    // [unread count at start, page's unread, page's total]
    [-6, -5, -1],
    [-1, 0, 0],
  ])('count %i, page unread %i and total %i show as none', async (count, unread, total) => {
    shell.on('api_count_unread_notifications', () => count)
    const w = mount(NotificationBell, { attachTo: document.body })
    await settle()
    expect(w.find('.badge').exists()).toBe(false)
    expect(w.find('.bell-button').attributes('title')).toBe('Nichts Neues')
    shell.on('api_get_notifications', () => ({ entries: [entry(1)], unread, page: 0, size: 20, total }))
    await w.find('.bell-button').trigger('click')
    await settle()
    expect(w.find('.bell-button').attributes('aria-label')).toBe('Benachrichtigungen: Nichts Neues')
    expect(w.find('.foot').text()).toBe('Auf der Website ansehen')
    w.unmount()
  })

  it('clears the error of a failed "Alle als gelesen" when a retry succeeds', async () => {
    shell.on('api_count_unread_notifications', () => 2)
    shell.on('api_get_notifications', () => ({ entries: [entry(1), entry(2)], unread: 2, page: 0, size: 20, total: 2 }))
    shell.on('api_mark_notifications_read', () => {
      throw 'Keine Verbindung zum Server.'
    })
    const w = await openBell()
    await w.find('.panel-head .btn-link').trigger('click')
    await settle()
    expect(w.find('.state.text-error').text()).toBe('Keine Verbindung zum Server.')
    shell.on('api_mark_notifications_read', () => null)
    await w.find('.panel-head .btn-link').trigger('click')
    await settle()
    expect(w.find('.text-error').exists()).toBe(false)
    expect(w.findAll('.entry')).toHaveLength(2)
    expect(w.findAll('.entry.unread')).toHaveLength(0)
    w.unmount()
  })

  it('isolates the texts and game names of entries', async () => {
    shell.on('api_count_unread_notifications', () => 1)
    shell.on('api_get_notifications', () => ({
      entries: [entry(1, { text: `${rlo} ${longWord}`, gameName: rlo })],
      unread: 1, page: 0, size: 20, total: 1,
    }))
    const w = await openBell()
    expect(isolatedEverywhere(w.element, rlo)).toEqual({ found: 2, loose: [] })
    w.unmount()
  })
})
