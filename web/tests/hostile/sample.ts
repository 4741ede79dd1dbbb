// Hostile service texts and the records that carry them.
import type { Poll } from '../../src/api/types'

/** A right-to-left override: without isolation it reverses the launcher's text after it. */
export const rlo = '\u202Egnilaeh'
export const longWord = 'W'.repeat(400)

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
