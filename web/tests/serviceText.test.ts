import { describe, expect, it } from 'vitest'
import { shownMarksPerCharacter, shownText, shownTextLength } from '../src/helpers/serviceText'

const zalgo = (n: number) => 'Z' + '\u0301'.repeat(n)

describe('shownText', () => {
  it.each([
    ['empty', '', ''],
    ['null', null, ''],
    ['short text unchanged', 'Ember Trail', 'Ember Trail'],
    ['exactly the limit', 'a'.repeat(shownTextLength), 'a'.repeat(shownTextLength)],
    ['one over the limit', 'a'.repeat(shownTextLength + 1), 'a'.repeat(shownTextLength) + '…'],
    ['a megabyte', 'x'.repeat(1_000_000), 'x'.repeat(shownTextLength) + '…'],
    ['few marks kept', 'Cafe\u0301 Zo\u0308e', 'Cafe\u0301 Zo\u0308e'],
    ['666 marks on one letter', zalgo(666) + 'b', zalgo(shownMarksPerCharacter) + 'b'],
    ['marks before any letter dropped', '\u0301\u0301ab', 'ab'],
    ['nothing but marks', '\u0301'.repeat(1_000_000), '…'],
  ])('%s', (_name, text, expected) => {
    expect(shownText(text as string | null)).toBe(expected)
  })

  it('counts a surrogate pair as one character and never splits it', () => {
    const text = '😀'.repeat(shownTextLength + 5)
    const shown = shownText(text)
    expect(shown).toBe('😀'.repeat(shownTextLength) + '…')
    expect(shown).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/)
  })

  it('takes another limit', () => {
    expect(shownText('abcdef', 3)).toBe('abc…')
  })
})
