// Small community records and the fake shell each test of these files starts with.
import { vi } from 'vitest'
import { toGameView } from '../../src/api/launcher'
import type { GameView, Poll } from '../../src/api/types'
import { installFakeShell, type FakeShell } from '../fakeShell'

export const game = (patch: Partial<GameView> = {}): GameView =>
  ({ ...toGameView({ id: 1, name: 'Ember Trail', slug: 'ember-trail', publicPage: true }), ...patch }) as GameView

export const poll = (key: string, patch: Partial<Poll> = {}): Poll => ({
  key,
  question: `Frage ${key}?`,
  description: null,
  kind: 'SINGLE',
  options: [
    { key: 'a', label: 'A' },
    { key: 'b', label: 'B' },
  ],
  allowComment: false,
  opensAt: null,
  closesAt: null,
  open: true,
  trigger: null,
  answered: false,
  dismissed: false,
  results: null,
  resultsVisibility: 'AFTER_ANSWER',
  ...patch,
})
export const results = { participants: 3, options: [{ key: 'a', label: 'A', votes: 1 }, { key: 'b', label: 'B', votes: 2 }] }

/** A fresh fake shell with warnings muted and no seen markers; `tearDown` undoes it. */
export function setUpShell(): FakeShell {
  localStorage.clear()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  return installFakeShell()
}

export function tearDown(shell: FakeShell) {
  shell.uninstall()
  vi.useRealTimers()
  vi.restoreAllMocks()
}
