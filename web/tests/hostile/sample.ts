// Hostile service texts and the records that carry them.
import type { Notification } from '../../src/api/types'
export { poll, setUpShell, tearDown } from '../community/sample'

export const notification = (id: number, patch: Partial<Notification> = {}): Notification => ({
  id, kind: 'POLL', gameId: 1, gameSlug: 'ember-trail', gameName: 'Ember Trail', text: `Eintrag ${id}`, subjectId: null,
  subjectKey: null, count: 1, path: null, read: false, updatedAt: '2024-05-01T10:00:00+00:00', ...patch,
})

/** A right-to-left override: without isolation it reverses the launcher's text after it. */
export const rlo = '\u202Egnilaeh'
export const longWord = 'W'.repeat(400)


/** Every text node holding `text` sits inside a `bdi` below `root` (a select's options hold text only). */
export function isolatedEverywhere(root: Element, text: string): { found: number; loose: string[] } {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
  let found = 0
  const loose: string[] = []
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.nodeValue?.includes(text) || node.parentElement?.closest('option')) continue
    found++
    const bdi = node.parentElement?.closest('bdi')
    if (!bdi || !root.contains(bdi)) loose.push(node.parentElement?.outerHTML.slice(0, 120) ?? '')
  }
  return { found, loose }
}
