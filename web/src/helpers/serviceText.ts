// A text from the service as the page shows it: a name or title of a megabyte, or one letter carrying
// hundreds of combining marks, would otherwise stall layout or widen the whole window.

/** Characters (code points other than combining marks) shown of one service text. */
export const shownTextLength = 300
/** Combining marks kept on one character; real scripts stack only a few. */
export const shownMarksPerCharacter = 4
// Scanning stops here even when a text is nothing but dropped marks.
const scanLimit = shownTextLength * 64

const combiningMark = /^\p{M}$/u

/**
 * `text` cut to `max` characters followed by "…", with at most `shownMarksPerCharacter` combining marks on
 * each character. Never splits a surrogate pair. Texts within the bounds come back unchanged (same string).
 */
export function shownText(text: string | null | undefined, max: number = shownTextLength): string {
  if (text == null) return ''
  // Fast path: short texts without any marks need no work.
  if (text.length <= max && !/\p{M}/u.test(text)) return text
  let out = ''
  let characters = 0
  let marks = 0
  let scanned = 0
  let cut = false
  for (const cp of text) {
    if (++scanned > scanLimit) {
      cut = true
      break
    }
    if (combiningMark.test(cp)) {
      if (characters > 0 && marks < shownMarksPerCharacter) {
        out += cp
        marks += 1
      }
      continue
    }
    if (characters === max) {
      cut = true
      break
    }
    out += cp
    characters += 1
    marks = 0
  }
  if (cut) return `${out}…`
  return out.length === text.length ? text : out
}
