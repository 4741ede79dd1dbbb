import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Notification } from '../src/api/types'
import NotificationBell from '../src/components/NotificationBell.vue'
import { settle, type FakeShell } from './fakeShell'
import { setUpShell, tearDown } from './community/sample'

let shell: FakeShell
beforeEach(() => {
  shell = setUpShell()
})
afterEach(() => tearDown(shell))

describe('NotificationBell', () => {
  const entry = (id: number, read: boolean, kind = 'POLL'): Notification => ({
    id, kind, gameId: 1, gameSlug: 'ember-trail', gameName: 'Ember Trail', text: `Eintrag ${id}`, subjectId: null,
    subjectKey: null, count: 1, path: null, read, updatedAt: '2024-05-01T10:00:00+00:00',
  })

  it('reads the count at start, every minute, on focus and on refresh', async () => {
    vi.useFakeTimers()
    let unread = 3
    shell.on('api_count_unread_notifications', () => unread)
    const w = mount(NotificationBell, { attachTo: document.body })
    await vi.advanceTimersByTimeAsync(0)
    expect(shell.callsOf('api_count_unread_notifications')).toHaveLength(1)
    expect(w.find('.badge').text()).toBe('3')
    expect(w.find('.bell-button').attributes('aria-label')).toBe('Benachrichtigungen: 3 neue Benachrichtigungen')
    unread = 12
    await vi.advanceTimersByTimeAsync(59_999)
    expect(shell.callsOf('api_count_unread_notifications')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(shell.callsOf('api_count_unread_notifications')).toHaveLength(2)
    expect(w.find('.badge').text()).toBe('9+')
    window.dispatchEvent(new Event('focus'))
    await vi.advanceTimersByTimeAsync(0)
    expect(shell.callsOf('api_count_unread_notifications')).toHaveLength(3)
    unread = 0
    await (w.vm as unknown as { refresh: () => Promise<void> }).refresh()
    await vi.advanceTimersByTimeAsync(0)
    expect(shell.callsOf('api_count_unread_notifications')).toHaveLength(4)
    expect(w.find('.badge').exists()).toBe(false)
    expect(w.find('.bell-button').attributes('title')).toBe('Nichts Neues')
    w.unmount()
    await vi.advanceTimersByTimeAsync(120_000)
    window.dispatchEvent(new Event('focus'))
    expect(shell.callsOf('api_count_unread_notifications')).toHaveLength(4)
  })

  it('opens the panel, marks an entry read locally (never below 0) and hands it on', async () => {
    shell.on('api_count_unread_notifications', () => 0)
    shell.on('api_get_notifications', () => ({
      entries: [entry(1, false, 'FEEDBACK_REPLY'), entry(2, true)],
      unread: 1,
      page: 0,
      size: 20,
      total: 35,
    }))
    shell.on('api_mark_notification_read', () => null)
    const w = mount(NotificationBell, { attachTo: document.body })
    await settle()
    await w.find('.bell-button').trigger('click')
    await settle()
    expect(shell.callsOf('api_get_notifications')[0].args).toEqual({ page: 0, size: 20 })
    expect(w.find('.badge').text()).toBe('1')
    expect(w.find('.foot').text()).toBe('Alle 35 auf der Website')
    expect(w.find('.panel-head .btn-link').text()).toBe('Alle als gelesen')
    await w.findAll('.entry')[1].trigger('click')
    expect(shell.callsOf('api_mark_notification_read')).toHaveLength(0)
    expect(w.emitted('open')?.[0][0]).toMatchObject({ id: 2 })
    expect(w.find('.panel').exists()).toBe(false)

    await w.find('.bell-button').trigger('click')
    await settle()
    // The service's count of 1 is replaced by a lower local one: clicking stays at 0 at worst.
    shell.on('api_count_unread_notifications', () => 0)
    await (w.vm as unknown as { refresh: () => Promise<void> }).refresh()
    await settle()
    expect(w.find('.badge').exists()).toBe(false)
    await w.findAll('.entry')[0].trigger('click')
    await settle()
    expect(shell.callsOf('api_mark_notification_read').map((c) => c.args)).toEqual([{ notificationId: 1 }])
    expect(w.find('.badge').exists()).toBe(false)
    expect(w.emitted('open')?.[1][0]).toMatchObject({ id: 1, read: true })
    w.unmount()
  })

  it('marks all read, closes on Escape and outside presses, and shows the empty text', async () => {
    shell.on('api_count_unread_notifications', () => 2)
    shell.on('api_get_notifications', () => ({ entries: [entry(1, false), entry(2, false)], unread: 2, page: 0, size: 20, total: 2 }))
    shell.on('api_mark_notifications_read', () => null)
    const w = mount(NotificationBell, { attachTo: document.body })
    await settle()
    await w.find('.bell-button').trigger('click')
    await settle()
    expect(w.find('.foot').text()).toBe('Auf der Website ansehen')
    await w.find('.panel-head .btn-link').trigger('click')
    await settle()
    expect(shell.callsOf('api_mark_notifications_read')[0].args).toEqual({ gameId: null, kinds: [] })
    expect(w.findAll('.entry.unread')).toHaveLength(0)
    expect(w.find('.panel-head .btn-link').exists()).toBe(false)
    w.find('.panel').element.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await settle()
    expect(w.find('.panel').exists()).toBe(true)
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await settle()
    expect(w.find('.panel').exists()).toBe(false)
    shell.on('api_get_notifications', () => ({}))
    await w.find('.bell-button').trigger('click')
    await settle()
    expect(w.find('.state').text()).toContain('Noch nichts Neues.')
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await settle()
    expect(w.find('.panel').exists()).toBe(false)
    w.unmount()
  })
})
