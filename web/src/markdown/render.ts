import DOMPurify from 'dompurify'
import { marked } from 'marked'

export const userContentTags = [
  'p', 'br', 'hr', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li',
  'strong', 'em', 'del', 'blockquote', 'code', 'pre', 'a',
]

export const newsImagePattern = /^\/assets\/news\/[a-z0-9-]+\/[0-9a-f]{32}\.(?:png|jpg|gif|webp)$/

export function rewriteNewsImage(src: string | null, base: string): string | null {
  if (src === null || !newsImagePattern.test(src)) return null
  return base.replace(/\/+$/, '') + src
}

function toHtml(source: string): string {
  return marked.parse(source ?? '', { async: false, gfm: true, breaks: false, pedantic: false }) as string
}

/**
 * Markdown to sanitised HTML. Player content keeps only a few text elements; team content keeps
 * the sanitiser's defaults, with news images made absolute against the server base (null while
 * it is unknown: those images then lose their address instead of pointing at the app itself).
 */
export function renderMarkdown(source: string, ugc: boolean, serverBase: string | null): string {
  const html = toHtml(source)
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
    if (node.nodeName !== 'IMG') return
    const el = node as Element
    const rewritten = rewriteNewsImage(el.getAttribute('src'), serverBase ?? '')
    if (rewritten === null) return
    if (serverBase === null) {
      el.removeAttribute('src')
      return
    }
    el.setAttribute('src', rewritten)
    el.setAttribute('loading', 'lazy')
  })
  try {
    return DOMPurify.sanitize(html) as string
  } finally {
    DOMPurify.removeHook('afterSanitizeAttributes')
  }
}
