import fc from 'fast-check'
import { marked } from 'marked'
import { describe, expect, it, vi } from 'vitest'
import { markdownLimitExceeded, markdownLimits, renderMarkdown } from '../src/markdown/render'
import { propertyTimeout, runs } from './support/property'

// Generated hostile HTML and Markdown: markup that runs script, URLs that do, in the shapes and
// spellings that slip past naive filters, mixed with the Markdown that nests and emphasises.
const scriptUrl = fc.constantFrom(
  'javascript:alert(1)', 'JaVaScRiPt:alert(1)', ' javascript:alert(1)', 'java\tscript:alert(1)',
  'java\nscript:alert(1)', '&#106;avascript:alert(1)', '&#x6A;avascript:alert(1)', 'javascript&colon;alert(1)',
  'vbscript:msgbox(1)', 'VBScript:x', 'data:text/html,<script>alert(1)</script>',
  'data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==', 'DATA:TEXT/html,x', ' data:text/plain,x',
  '\u0001javascript:alert(1)', 'jav&#x09;ascript:alert(1)',
)
const tag = fc.constantFrom('script', 'SCRIPT', 'img', 'svg', 'a', 'iframe', 'object', 'embed', 'form', 'math',
  'style', 'base', 'meta', 'link', 'input', 'video', 'details', 'body', 'template', 'noscript', 'textarea')
const handler = fc.constantFrom('onerror', 'onload', 'ONCLICK', 'onmouseover', 'onfocus', 'ontoggle', 'onbegin')
const urlAttribute = fc.constantFrom('href', 'src', 'action', 'formaction', 'xlink:href', 'srcset', 'poster', 'data')

const hostileHtml = fc.oneof(
  fc.tuple(tag, handler).map(([t, h]) => `<${t} ${h}=alert(1) src=x>`),
  fc.tuple(tag, urlAttribute, scriptUrl).map(([t, a, u]) => `<${t} ${a}="${u}">x</${t}>`),
  fc.tuple(tag, urlAttribute, scriptUrl).map(([t, a, u]) => `<${t} ${a}=${u.replace(/\s/g, '')}>`),
  fc.constantFrom(
    '<script>alert(1)</script>', '<scr<script>ipt>alert(1)</script>', '<svg><script>alert(1)</script></svg>',
    '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>', '<noscript><p title="</noscript><img src=x onerror=alert(1)>">',
    '<a href="javascript:alert(1)">x</a>', '<svg><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>',
    '<form><button formaction=javascript:alert(1)>x', '<iframe srcdoc="<script>alert(1)</script>">',
    '<details open ontoggle=alert(1)>', '<!--<img src=x onerror=alert(1)>-->', '<img src="x` `<script>alert(1)</script>"` `>',
    '<style>@import "javascript:alert(1)"</style>', '<object data="data:text/html,<script>alert(1)</script>">',
    '<base href="javascript:/">', '<meta http-equiv="refresh" content="0;url=javascript:alert(1)">',
  ),
)
const hostileMarkdown = fc.oneof(
  scriptUrl.map((u) => `[klick](${u})`),
  scriptUrl.map((u) => `![bild](${u})`),
  scriptUrl.map((u) => `<${u.replace(/\s/g, '')}>`),
  scriptUrl.map((u) => `[ref]\n\n[ref]: ${u.replace(/\s/g, '')}`),
  scriptUrl.map((u) => `[x](<${u}> "titel")`),
  fc.constantFrom('> ', '- ', '1. ', '  ', '**', '__', '*', '_', '~~', '`', '```\n', '~~~\n', '# ', '---\n', '\n', '\n\n',
    '| a | b |\n|---|---|\n', '\\', '&amp;', '&#0;', '\u0000', '\u202e', 'text ', 'https://example.org/a?b=<c>'),
  fc.string({ maxLength: 20 }),
  fc.string({ unit: 'binary', maxLength: 8 }),
)
const hostile = fc.array(fc.oneof(hostileHtml, hostileMarkdown), { maxLength: 40 }).map((parts) => parts.join(''))

const dangerousUrl = /^(?:javascript|vbscript):|^data:text/

/** What must never reach the page: a script element, an event handler, a URL that runs script. */
function faults(html: string): string[] {
  const found: string[] = []
  if (/<script/i.test(html)) found.push('script element')
  const root = document.createElement('div')
  root.innerHTML = html
  for (const el of [root, ...root.querySelectorAll('*')]) {
    if (el.localName === 'script') found.push('script element')
    for (const attr of el.attributes) {
      if (/^on/i.test(attr.name)) found.push(`${el.localName} ${attr.name}`)
      // As a browser reads a URL: control characters and blanks inside the scheme are dropped.
      const url = attr.value.replace(/[\u0000-\u0020]/g, '').toLowerCase()
      if (dangerousUrl.test(url) || url.split(',').some((part) => dangerousUrl.test(part.trim())))
        found.push(`${el.localName} ${attr.name}="${attr.value}"`)
    }
  }
  return found
}

describe('Markdown of any shape renders safely', () => {
  for (const [mode, ugc] of [['player content', true], ['team content', false]] as const) {
    it(`${mode}: no script, no handler, no script URL`, () => {
      fc.assert(
        fc.property(hostile, fc.constantFrom(null, 'https://web.example'), (source, base) => {
          expect(faults(renderMarkdown(source, ugc, base))).toEqual([])
        }),
        { numRuns: runs(400) },
      )
    }, propertyTimeout)

    it(`${mode}: a text up to the size limit reaches the parser only within the limits`, () => {
      const { maxLength } = ugc ? markdownLimits.ugc : markdownLimits.team
      // Hostile units repeated up to the size limit: the shapes whose parse time grows fastest.
      const large = fc
        .tuple(fc.array(fc.oneof(hostileHtml, hostileMarkdown), { minLength: 1, maxLength: 6 }), fc.integer({ min: 1, max: 4000 }))
        .map(([units, times]) => units.join('').repeat(times).slice(0, maxLength))
      // What the parser makes of an accepted text is the property above; here only what it is handed.
      const parse = vi.spyOn(marked, 'parse').mockReturnValue('<p>geparst</p>')
      fc.assert(
        fc.property(large, (source) => {
          parse.mockClear()
          const html = renderMarkdown(source, ugc, null)
          const handed = parse.mock.calls.map(([input]) => input)
          for (const input of handed) {
            expect(input.length).toBeLessThanOrEqual(maxLength)
            expect(markdownLimitExceeded(input, ugc)).toBeNull()
          }
          if (markdownLimitExceeded(source, ugc) === null) {
            expect(handed).toHaveLength(1)
          } else {
            expect(handed).toEqual([])
            expect(faults(html)).toEqual([])
          }
        }),
        { numRuns: runs(ugc ? 60 : 30) },
      )
    }, propertyTimeout)
  }
})
