import DOMPurify from 'dompurify'
import { marked } from 'marked'
import { pendingImageAttribute } from './images'

export const userContentTags = [
  'p', 'br', 'hr', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li',
  'strong', 'em', 'del', 'blockquote', 'code', 'pre', 'a',
]

export const newsImagePattern = /^\/assets\/news\/[a-z0-9-]+\/[0-9a-f]{32}\.(?:png|jpg|gif|webp)$/

export function rewriteNewsImage(src: string | null, base: string): string | null {
  if (src === null || !newsImagePattern.test(src)) return null
  return base.replace(/\/+$/, '') + src
}

/**
 * How much Markdown the page parses. The parser's time grows faster than the text in a few
 * shapes (each level of list or quote nesting re-reads the rest of the line, every open
 * emphasis re-scans to the end of its paragraph, long delimiter runs recurse), and WebKit's
 * engine runs it about three times slower than V8: "- " x 6,400 took 23 s there, "> " x 32,000
 * overflowed the stack. Text beyond these limits is shown as plain text instead. Measured in
 * WebKitGTK, the slowest text within the player limits (8 list levels on each of 1,000 lines)
 * parses in under 0.2 s.
 * - Player content: 16,000 characters and 1,000 lines, above every editor's limit (10,000).
 * - Team content (news, release notes, descriptions): 100,000 characters and 5,000 lines.
 * - Both: 8 levels of block nesting (quotes and lists on one line, with indentation counted
 *   as two columns a level), 16 emphasis delimiters open at once in a paragraph, and delimiter
 *   runs of at most 32 characters (thematic breaks and code aside).
 * - Links: link-reference definitions and bracket openers (code aside), 100 each for players
 *   and 500 for the team; 2,500 definitions with 12,000 uses took 8 s in WebKit.
 * The plain text shown instead is cut at the length limit: a 1 MB word took 19 s to lay out.
 */
export const markdownLimits = {
  ugc: { maxLength: 16000, maxLines: 1000, maxLinks: 100 },
  team: { maxLength: 100000, maxLines: 5000, maxLinks: 500 },
  maxBlockDepth: 8,
  maxOpenEmphasis: 16,
  maxDelimiterRun: 32,
} as const

const fenceOpen = /^ {0,3}(`{3,}|~{3,})/
const thematicBreak = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/
const orderedMarker = /^\d{1,9}[.)](?=[ \t]|$)/
const codeSpan = /(`+)[^`]*?\1/g
const linkDefinition = /^ {0,3}\[(?:[^\]\\]|\\.)+\]:/
// A backslash escapes the character after it, a bracket or another backslash.
const escapedCharacter = /\\[\s\S]/g

const isBlank = (c: string | undefined) => c === undefined || c === ' ' || c === '\t'

/** Container markers (quotes, list items) at the start of a line, with its indentation. */
function lineNesting(line: string): number {
  let i = 0
  let indent = 0
  for (; line[i] === ' ' || line[i] === '\t'; i++) indent += line[i] === '\t' ? 4 - (indent % 4) : 1
  let markers = 0
  for (;;) {
    const c = line[i]
    let width = 0
    if (c === '>') width = 1
    else if ((c === '-' || c === '+' || c === '*') && isBlank(line[i + 1])) width = 1
    else width = orderedMarker.exec(line.slice(i, i + 11))?.[0].length ?? 0
    if (width === 0) break
    if (++markers > markdownLimits.maxBlockDepth) break
    for (i += width; line[i] === ' ' || line[i] === '\t'; i++);
  }
  return markers === 0 ? 0 : markers + Math.floor(indent / 2)
}

/**
 * Walks the emphasis delimiter runs of one line, carrying the number of delimiters left open in
 * the paragraph; returns -1 when a run is too long or too many are open.
 */
function emphasisDepth(line: string, open: number): number {
  const text = line.replace(codeSpan, '')
  for (let i = 0; i < text.length; ) {
    const c = text[i]
    if (c !== '*' && c !== '_' && c !== '~') {
      i++
      continue
    }
    let end = i
    while (text[end] === c) end++
    if (end - i > markdownLimits.maxDelimiterRun) return -1
    const opens = !isBlank(text[end])
    const closes = i > 0 && !isBlank(text[i - 1])
    if (closes && (open > 0 || !opens)) open = Math.max(0, open - 1)
    else if (opens && ++open > markdownLimits.maxOpenEmphasis) return -1
    i = end
  }
  return open
}

/** Why a text is beyond what the page parses, or null when it may be parsed. */
export function markdownLimitExceeded(source: string, ugc: boolean): string | null {
  const size = ugc ? markdownLimits.ugc : markdownLimits.team
  if (source.length > size.maxLength) return 'length'
  const lines = source.split(/\r\n?|\n/)
  if (lines.length > size.maxLines) return 'lines'
  let fence: string | null = null
  let open = 0
  let definitions = 0
  let brackets = 0
  for (const line of lines) {
    if (fence !== null) {
      const close = fenceOpen.exec(line)
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length && line.trim() === close[0].trim()) {
        fence = null
      }
      continue
    }
    const opening = fenceOpen.exec(line)
    if (opening && !(opening[1][0] === '`' && line.slice(opening[0].length).includes('`'))) {
      fence = opening[1]
      open = 0
      continue
    }
    if (line.trim() === '') {
      open = 0
      continue
    }
    const nesting = lineNesting(line)
    if (nesting > markdownLimits.maxBlockDepth) return 'nesting'
    if (linkDefinition.test(line) && ++definitions > size.maxLinks) return 'definitions'
    brackets += line.replace(codeSpan, '').replace(escapedCharacter, '').split('[').length - 1
    if (brackets > size.maxLinks) return 'brackets'
    if (thematicBreak.test(line)) continue
    // A new block starts a new run of inline text.
    if (nesting > 0 || /^ {0,3}#/.test(line)) open = 0
    open = emphasisDepth(line, open)
    if (open < 0) return 'emphasis'
  }
  return null
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`)
}

export const shortenedNote = 'Der Text wurde gekürzt.'

/**
 * The text itself, for what is not parsed: line breaks kept, nothing interpreted. Past
 * `maxLength` only the start is shown, with a note that the rest is missing.
 */
export function plainTextHtml(source: string, maxLength: number = markdownLimits.team.maxLength): string {
  if (source.length <= maxLength) return `<p class="markdown-plain">${escapeHtml(source)}</p>`
  // Never cut a surrogate pair in two.
  const end = /[\uD800-\uDBFF]/.test(source[maxLength - 1]) ? maxLength - 1 : maxLength
  return (
    `<p class="markdown-plain">${escapeHtml(source.slice(0, end))}</p>` +
    `<p class="markdown-shortened">${shortenedNote}</p>`
  )
}

function toHtml(source: string): string {
  return marked.parse(source, { async: false, gfm: true, breaks: false, pedantic: false }) as string
}

/**
 * What team content loses from the sanitiser's HTML defaults: whatever could restyle the
 * launcher, cover it, widen it or catch its input or focus. Styles and positioned elements (a
 * dialog, a popover) would paint over the title bar; form controls could pose as the launcher's
 * own; ids and classes would pick up the launcher's rules (`app-version` is fixed in place);
 * `nobr`, `nowrap` and sizes keep a text or table wider than its panel; `tabindex`, `role` and
 * `aria-*` would take the window's focus or pose as its dialogs. SVG and MathML are left out as a
 * whole: their presentation attributes can paint outside the element's box.
 */
export const teamForbiddenTags = [
  'style', 'form', 'input', 'button', 'select', 'textarea', 'option', 'optgroup', 'datalist',
  'label', 'output', 'dialog', 'nobr',
]
export const teamForbiddenAttributes = [
  'style', 'id', 'popover', 'popovertarget', 'popovertargetaction', 'nowrap', 'tabindex', 'role',
]
/** Attributes that only images keep: elsewhere they would make a box wider than its panel. */
const imageOnlyAttributes = ['width', 'height']
// The parser marks a fence's language on its code element; no other class is kept.
const codeLanguageClass = /^language-[\w-]+$/

/**
 * Markdown to sanitised HTML. Player content keeps only a few text elements; team content keeps
 * the sanitiser's HTML defaults less `teamForbiddenTags`, with news images made absolute against the server base (null while
 * it is unknown: those images then lose their address instead of pointing at the app itself).
 */
export function renderMarkdown(source: string, ugc: boolean, serverBase: string | null): string {
  const text = source ?? ''
  const maxLength = (ugc ? markdownLimits.ugc : markdownLimits.team).maxLength
  if (markdownLimitExceeded(text, ugc) !== null) return plainTextHtml(text, maxLength)
  try {
    return sanitize(toHtml(text), ugc, serverBase)
  } catch (error) {
    // A text the parser or the sanitiser cannot take is still shown, as what it is.
    console.warn('Markdown konnte nicht dargestellt werden:', error)
    return plainTextHtml(text, maxLength)
  }
}

function sanitize(html: string, ugc: boolean, serverBase: string | null): string {
  if (ugc) {
    // data-* and aria-* would pass by the sanitiser's default; the attribute list is complete.
    return DOMPurify.sanitize(html, {
      ALLOWED_TAGS: userContentTags,
      ALLOWED_ATTR: ['href', 'title'],
      ALLOW_DATA_ATTR: false,
      ALLOW_ARIA_ATTR: false,
    }) as string
  }
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    const el = node as Element
    const classes = el.getAttribute?.('class')
    if (classes !== null && classes !== undefined) {
      const kept = node.nodeName === 'CODE' ? classes.split(/\s+/).filter((c) => codeLanguageClass.test(c)) : []
      if (kept.length > 0) el.setAttribute('class', kept.join(' '))
      else el.removeAttribute('class')
    }
    // The sanitiser lets any data: URL into the attributes of media elements; only images stay.
    for (const attr of [...(el.attributes ?? [])]) {
      if (attr.name === 'alt' || attr.name === 'title') continue
      const url = attr.value.replace(/[\u0000-\u0020]/g, '').toLowerCase()
      if (url.startsWith('data:') && !url.startsWith('data:image/')) el.removeAttribute(attr.name)
    }
    if (node.nodeName !== 'IMG') {
      for (const name of imageOnlyAttributes) el.removeAttribute?.(name)
      return
    }
    const rewritten = rewriteNewsImage(el.getAttribute('src'), serverBase ?? '')
    if (rewritten !== null) {
      if (serverBase === null) {
        el.removeAttribute('src')
        return
      }
      el.setAttribute('loading', 'lazy')
    }
    // The address waits until the image's size is known (`showPendingImages`).
    const src = rewritten ?? el.getAttribute('src')
    el.removeAttribute('src')
    if (src) el.setAttribute(pendingImageAttribute, src)
  })
  try {
    return DOMPurify.sanitize(html, {
      USE_PROFILES: { html: true },
      FORBID_TAGS: teamForbiddenTags,
      FORBID_ATTR: teamForbiddenAttributes,
      ALLOW_ARIA_ATTR: false,
    }) as string
  } finally {
    DOMPurify.removeHook('afterSanitizeAttributes')
  }
}
