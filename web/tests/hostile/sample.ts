// Hostile service texts and the records that carry them.
export { poll, setUpShell, tearDown } from '../community/sample'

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
