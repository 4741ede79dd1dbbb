// The slowest Markdown the guard lets through, against prose of the same length: how much the
// shapes whose parse time grows fastest cost beyond a plain text. Run: npx vitest bench --run
import { marked } from 'marked'
import { bench, describe } from 'vitest'
import { markdownLimitExceeded, markdownLimits } from '../src/markdown/render'

const fill = (unit: string) => unit.repeat(Math.floor(markdownLimits.ugc.maxLength / unit.length))
const parse = (source: string) => marked.parse(source, { async: false, gfm: true })

const prose = fill('Ein ganz gewöhnlicher Satz mit ein paar Wörtern. ')
const shapes: [string, string][] = [
  ['8 list levels on every line', fill('- '.repeat(8) + 'x\n')],
  ['16 open emphasis delimiters', fill('**a '.repeat(16) + 'b' + ' c**'.repeat(16) + ' ')],
  ['delimiter runs of 32', fill('*'.repeat(32) + 'a' + '*'.repeat(32) + ' ')],
]
for (const [name, source] of shapes) {
  if (markdownLimitExceeded(source, true) !== null) throw new Error(`${name}: refused by the guard, not a worst case`)
}

describe(`player text at the limit (${markdownLimits.ugc.maxLength} characters)`, () => {
  bench('prose (baseline)', () => void parse(prose))
  for (const [name, source] of shapes) bench(name, () => void parse(source))
})
