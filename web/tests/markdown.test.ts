import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { marked } from 'marked'
import { maxImageSide, pendingImageAttribute, showPendingImages } from '../src/markdown/images'
import { markdownLimitExceeded, markdownLimits, renderMarkdown, rewriteNewsImage } from '../src/markdown/render'
import { installFakeShell, settle, type FakeShell } from './fakeShell'

const hex = '0123456789abcdef0123456789abcdef'
const newsImage = `/assets/news/release-notes/${hex}.png`

const dom = (html: string) => {
  const div = document.createElement('div')
  div.innerHTML = html
  return div
}

describe('rewriteNewsImage', () => {
  it.each([
    [newsImage, 'https://web.example', `https://web.example${newsImage}`],
    [newsImage, 'https://web.example///', `https://web.example${newsImage}`],
    [`/assets/news/a-1/${hex}.webp`, 'https://w', `https://w/assets/news/a-1/${hex}.webp`],
    [`/assets/news/a/${hex}.jpg`, '', `/assets/news/a/${hex}.jpg`],
    [`/assets/news/release-notes/${hex.toUpperCase()}.png`, 'https://w', null],
    [`${newsImage}?x=1`, 'https://w', null],
    [`https://cdn.example${newsImage}`, 'https://w', null],
    [`/assets/news/Release/${hex}.png`, 'https://w', null],
    [`/assets/news//${hex}.png`, 'https://w', null],
    [`/assets/news/a/${hex.slice(1)}.png`, 'https://w', null],
    [`/assets/news/a/${hex}.svg`, 'https://w', null],
    [null, 'https://w', null],
  ])('%s on %j -> %s', (src, base, out) => expect(rewriteNewsImage(src, base)).toBe(out))
})

describe('sanitising', () => {
  it.each([
    // [source, player content, what must be present, what must be gone]
    ['![x](https://e.org/a.png)\n\n<script>alert(1)</script>', true, [], ['img', 'script']],
    ['| a | b |\n|---|---|\n| 1 | 2 |', true, [], ['table', 'td']],
    ['<img src=x onerror=alert(1)>', false, ['img'], ['[onerror]']],
    ['[x](javascript:alert(1))', true, ['a'], ['a[href]']],
    ['[x](javascript:alert(1))', false, ['a'], ['a[href]']],
    ['<a href="https://e.org" title="t" target="_blank">l</a>', true, ['a[href="https://e.org"][title="t"]'], ['a[target]']],
    ['# T\n\n- a\n- b\n\n> q\n\n`c`\n\n~~d~~', true, ['h1', 'ul li', 'blockquote', 'code', 'del'], []],
    ['| a | b |\n|---|---|\n| 1 | 2 |', false, ['table td'], []],
    ['<span style="color:red" class="x">s</span>', true, [], ['span', '[style]', '[class]']],
    ['<p data-x="1" aria-label="y" id="i">t</p>\n\n```js\nx\n```', true, ['p', 'pre code'], ['[data-x]', '[aria-label]', '[id]', '[class]']],
    ['<iframe src="https://e.org"></iframe><object data="x"></object>', false, [], ['iframe', 'object']],
    // The sanitiser's default lets data: URLs into media elements; only images stay there.
    ['![x](data:text/html,<script>alert(1)</script>)', false, ['img'], ['img[src]', 'img[data-pending-src]']],
    ['<video href=" data:text/plain,x" poster="data:text/html,x">v</video>', false, ['video'], ['[href]', '[poster]']],
    ['![x](data:image/png;base64,iVBORw0KGgo=)', false, ['img[data-pending-src^="data:image/png"]'], ['img[src]']],
    // Team content keeps its formatting but nothing that restyles, covers or poses as the launcher.
    ['<div style="position:fixed;inset:0;background:#f0f;z-index:9999">x</div>', false, ['div'], ['[style]']],
    ['<style>body{background:red !important}</style>text', false, [], ['style']],
    ['<form action="https://e.org"><input name="pw" type="password"><button>Anmelden</button></form>', false, [], ['form', 'input', 'button']],
    ['<select><option>a</option><optgroup label="g"></optgroup></select><datalist id="d"></datalist>', false, [], ['select', 'option', 'optgroup', 'datalist']],
    ['<textarea>t</textarea><label for="search">l</label><output>o</output>', false, [], ['textarea', 'label', 'output']],
    ['<dialog open>Sitzung abgelaufen</dialog>', false, [], ['dialog']],
    ['<div popover="manual" id="p">x</div><a popovertarget="p" popovertargetaction="show">a</a>', false, ['div', 'a'], ['[popover]', '[popovertarget]', '[popovertargetaction]', '[id]']],
    ['<p class="app-version" id="app">t</p>', false, ['p'], ['[class]', '[id]']],
    ['<svg width="10" height="10" overflow="visible"><rect x="-9999" width="99999" height="99999"/><style>*{}</style></svg>', false, [], ['svg', 'rect', 'style']],
    ['<math><mi>x</mi></math>', false, [], ['math', 'mi']],
    ['```js\nx\n```\n\n<code class="language-ts app">y</code>', false, ['pre code.language-js', 'code.language-ts'], ['.app']],
    ['# T\n\n<details><summary>s</summary>d</details>\n\n<table><tr><td>1</td></tr></table>\n\n<p align="center"><sub>s</sub> <mark>m</mark></p>', false, ['h1', 'details summary', 'table td', 'p[align] sub', 'mark'], []],
    // Nothing keeps a text or a table wider than its panel; images keep their sizes.
    ['<nobr>eine sehr lange Zeile</nobr>', false, [], ['nobr']],
    ['<table width="18000"><colgroup><col width="9000"></colgroup><tr><td nowrap width="9000" height="900">1</td></tr></table><hr width="20000">', false, ['table td', 'hr'], ['[width]', '[height]', '[nowrap]']],
    ['<div width="20000" height="20000">x</div><img src="https://e.org/a.png" width="20" height="10">', false, ['img[width="20"][height="10"]'], ['div[width]', 'div[height]']],
    // Nothing takes the focus or poses as the launcher's own dialogs.
    ['<div tabindex="0" role="dialog" aria-modal="true" aria-label="Anmeldung">x</div><a href="https://e.org" tabindex="1" role="button">a</a>', false, ['div', 'a[href]'], ['[tabindex]', '[role]', '[aria-modal]', '[aria-label]']],
    ['<div tabindex="0" role="dialog" aria-label="Anmeldung">x</div>', true, [], ['[tabindex]', '[role]', '[aria-label]']],
  ] as const)('%j (ugc %s)', (source, ugc, present, gone) => {
    const root = dom(renderMarkdown(source, ugc, 'https://w'))
    for (const sel of present) expect(root.querySelector(sel), sel).not.toBeNull()
    for (const sel of gone) expect(root.querySelector(sel), sel).toBeNull()
  })

  it("keeps the text of a table's body in player content", () => {
    // The sanitiser drops the content of a removed head row by its own default.
    const text = dom(renderMarkdown('| a | b |\n|---|---|\n| 1 | 2 |', true, null)).textContent!
    for (const cell of ['1', '2']) expect(text).toContain(cell)
  })

  it('turns no single line break into br', () => {
    expect(dom(renderMarkdown('eins\nzwei', true, null)).querySelector('br')).toBeNull()
    expect(dom(renderMarkdown('eins\nzwei', false, null)).querySelector('br')).toBeNull()
  })

  it.each([
    [null, null, null],
    ['https://web.example/', `https://web.example${newsImage}`, 'lazy'],
  ])('news image with base %j: src %j, loading %j', (base, src, loading) => {
    const img = dom(renderMarkdown(`![n](${newsImage})`, false, base)).querySelector('img')!
    expect(img.getAttribute('src')).toBeNull()
    expect(img.getAttribute(pendingImageAttribute)).toBe(src)
    expect(img.getAttribute('loading')).toBe(loading)
  })

  it('leaves other images of team content alone and removes the hook afterwards', () => {
    const img = dom(renderMarkdown('![n](https://cdn.example/x.png)', false, null)).querySelector('img')!
    expect(img.getAttribute(pendingImageAttribute)).toBe('https://cdn.example/x.png')
    // A news-looking image in player content is dropped with every other image.
    expect(dom(renderMarkdown(`![n](${newsImage})`, true, null)).querySelector('img')).toBeNull()
  })
})

describe('bounds before parsing', () => {
  const fill = (unit: string, length: number) => unit.repeat(Math.floor(length / unit.length))
  const plain = (html: string) => dom(html).querySelector('p.markdown-plain')

  it.each([
    // [shape, source, player content, reason]
    ['nested list markers', '- '.repeat(6400) + 'a', true, 'nesting'],
    ['a rule of 6,400 list markers', '- '.repeat(6400), false, 'nesting'],
    ['nested quotes', '> '.repeat(32000), false, 'nesting'],
    ['lists nested by indentation', Array.from({ length: 12 }, (_, i) => '  '.repeat(i) + '- x').join('\n'), true, 'nesting'],
    ['quotes and lists mixed', '> - '.repeat(5) + 'x', true, 'nesting'],
    ['long player text', fill('wort ', markdownLimits.ugc.maxLength + 5), true, 'length'],
    ['long team text', fill('wort ', markdownLimits.team.maxLength + 5), false, 'length'],
    ['a flat list of many lines', fill('- x\n', 4 * (markdownLimits.ugc.maxLines + 1)), true, 'lines'],
    ['nested strong emphasis', '**a '.repeat(1000) + 'b' + ' c**'.repeat(1000), true, 'emphasis'],
    ['a long delimiter run', '*'.repeat(4000) + 'a' + '*'.repeat(4000), true, 'emphasis'],
    ['open emphasis in one paragraph', fill('_a ', 200), true, 'emphasis'],
    ['many link definitions', Array.from({ length: 101 }, (_, i) => `[l${i}]: /x`).join('\n'), true, 'definitions'],
    ['many link definitions in team text', Array.from({ length: 501 }, (_, i) => `[l${i}]: /x`).join('\n'), false, 'definitions'],
    ['many link uses', fill('[l] ', 4 * 101) + '\n\n[l]: /x', true, 'brackets'],
    ['many brackets across quoted lines', fill('> a [b\n', 8 * 501), false, 'brackets'],
    ['link uses behind escaped backslashes', fill('\\\\[l] ', 7 * 101), true, 'brackets'],
  ])('%s: shown as plain text, never parsed', (_shape, source, ugc, reason) => {
    expect(markdownLimitExceeded(source, ugc)).toBe(reason)
    const parse = vi.spyOn(marked, 'parse')
    const html = renderMarkdown(source, ugc, null)
    expect(parse).not.toHaveBeenCalled()
    const shown = (ugc ? markdownLimits.ugc : markdownLimits.team).maxLength
    expect(plain(html)?.textContent).toBe(source.slice(0, shown))
    expect(dom(html).children).toHaveLength(source.length > shown ? 2 : 1)
  })

  it.each([
    ['8 levels of lists and quotes', '> '.repeat(4) + '- '.repeat(4) + 'tief', 'li'],
    ['8 levels of indented lists', Array.from({ length: 8 }, (_, i) => '  '.repeat(i) + '- x').join('\n'), 'ul ul ul ul ul ul ul ul li'],
    ['a rule of many stars', '*'.repeat(60), 'hr'],
    ['much emphasis, each closed', fill('text **fett** und _kursiv_ ', 5000), 'strong'],
    ['open emphasis over many paragraphs', fill('*Hinweis\n\n', 2000), 'p'],
    ['code full of delimiters', '```yaml\n' + Array.from({ length: 20 }, (_, i) => ' '.repeat(2 * i) + '- **x').join('\n') + '\n```\n\n`' + '*'.repeat(50) + '` ok', 'pre code'],
    ['a long player post at the editor limit', fill('- Punkt mit **fett**\n', 10000), 'li strong'],
    ['100 links with their definitions', fill('[l] ', 4 * 50) + '\n\n' + Array.from({ length: 50 }, () => '[l]: /x').join('\n'), 'a'],
    ['brackets in code', '```\n' + '[a] '.repeat(500) + '\n```\n\n`' + '[['.repeat(200) + '` and \\[ \\[ [ok](/x)', 'a'],
  ])('%s: still rendered as Markdown', (_shape, source, selector) => {
    expect(markdownLimitExceeded(source, true)).toBeNull()
    expect(dom(renderMarkdown(source, true, null)).querySelector(selector)).not.toBeNull()
  })

  // How fast they parse is the benchmark's matter (bench/markdown.bench.ts); here they pass the guard and parse.
  it('the slowest shapes within the player limits are parsed', () => {
    for (const source of [
      fill('- '.repeat(8) + 'x\n', markdownLimits.ugc.maxLength),
      fill('**a '.repeat(16) + 'b' + ' c**'.repeat(16) + ' ', markdownLimits.ugc.maxLength),
      fill('*'.repeat(32) + 'a' + '*'.repeat(32) + ' ', markdownLimits.ugc.maxLength),
    ]) {
      expect(markdownLimitExceeded(source, true)).toBeNull()
      expect(marked.parse(source, { async: false, gfm: true })).toContain('<')
    }
  })

  it.each([
    // [shape, source, player content, characters shown]
    ['a 1 MB reply without blanks', 'x'.repeat(1 << 20), true, markdownLimits.ugc.maxLength],
    ['team text over its limit', 'y'.repeat(markdownLimits.team.maxLength + 1), false, markdownLimits.team.maxLength],
    ['a surrogate pair at the cut', 'a'.repeat(markdownLimits.ugc.maxLength - 1) + '😀'.repeat(10), true, markdownLimits.ugc.maxLength - 1],
  ])('%s: only its start is shown, with a note', (_shape, source, ugc, shown) => {
    const root = dom(renderMarkdown(source, ugc, null))
    expect(root.querySelector('p.markdown-plain')?.textContent).toBe(source.slice(0, shown))
    expect(root.querySelector('p.markdown-shortened')?.textContent).toBe('Der Text wurde gekürzt.')
  })

  it('a text the parser cannot take is shown as plain text, escaped', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(marked, 'parse').mockImplementation(() => {
      throw new RangeError('Maximum call stack size exceeded')
    })
    const source = '<img src=x onerror=alert(1)> & *nicht fett*\nzweite Zeile'
    const root = dom(renderMarkdown(source, false, null))
    expect(root.querySelector('img')).toBeNull()
    expect(root.querySelector('p.markdown-plain')?.textContent).toBe(source)
    expect(warn).toHaveBeenCalledWith('Markdown konnte nicht dargestellt werden:', expect.any(RangeError))
  })
})

/** An image outside the document that "loads" with the given natural size, or fails without one. */
function stubImages(size: [number, number] | null) {
  vi.stubGlobal(
    'Image',
    class {
      onload: (() => void) | null = null
      onerror: (() => void) | null = null
      naturalWidth = size?.[0] ?? 0
      naturalHeight = size?.[1] ?? 0
      set src(_: string) {
        queueMicrotask(() => (size ? this.onload?.() : this.onerror?.()))
      }
    },
  )
}

describe('an image is shown only once its size is known', () => {
  afterEach(() => vi.unstubAllGlobals())
  it.each([
    // [natural size (null: it does not load), shown as]
    [[maxImageSide, maxImageSide], 'image'],
    [[1, 1], 'image'],
    [[maxImageSide + 1, 10], 'Riesig'],
    [[10, 20000], 'Riesig'],
    [[20000, 20000], 'Riesig'],
    [null, 'Riesig'],
  ] as const)('%j: %s', async (size, shown) => {
    stubImages(size as [number, number] | null)
    const root = dom(renderMarkdown('Vorher ![Riesig](https://cdn.example/x.png) nachher', false, null))
    // Until then it has no address to load or paint.
    expect(root.querySelector('img')!.getAttribute('src')).toBeNull()
    showPendingImages(root)
    await Promise.resolve()
    const img = root.querySelector('img')
    if (shown === 'image') expect(img?.getAttribute('src')).toBe('https://cdn.example/x.png')
    else {
      expect(img).toBeNull()
      expect(root.textContent?.trim()).toBe('Vorher Riesig nachher')
    }
  })
})

describe('MarkdownText', () => {
  let shell: FakeShell
  beforeEach(() => {
    vi.resetModules()
    shell = installFakeShell()
    shell.on('shell:opener.open_url', () => null)
    stubImages([10, 10])
  })
  afterEach(() => {
    shell.uninstall()
    vi.unstubAllGlobals()
  })

  async function mountText(props: Record<string, unknown>) {
    const { default: MarkdownText } = await import('../src/components/MarkdownText.vue')
    return mount(MarkdownText, { props: props as { source: string } })
  }

  it('asks for the server base only for team content with news images', async () => {
    shell.on('app_website_url', () => 'https://web.example/')
    await mountText({ source: `see /assets/news/ ${newsImage}`, ugc: true })
    await mountText({ source: 'plain team text' })
    await settle()
    expect(shell.callsOf('app_website_url')).toHaveLength(0)
    const w = await mountText({ source: `![n](${newsImage})` })
    expect(w.find('img').attributes('src')).toBeUndefined()
    await settle()
    expect(w.find('img').attributes('src')).toBe(`https://web.example${newsImage}`)
    expect(w.find('img').attributes('loading')).toBe('lazy')
  })

  it('logs a failed server base and asks again when the source changes', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    shell.on('app_website_url', () => { throw 'weg' })
    const w = await mountText({ source: `![n](${newsImage})` })
    await settle()
    expect(warn).toHaveBeenCalledWith('Adresse des Servers für Bilder nicht bekannt:', 'weg')
    expect(w.find('img').attributes('src')).toBeUndefined()
    await w.setProps({ source: `![m](${newsImage})` })
    await settle()
    expect(shell.callsOf('app_website_url')).toHaveLength(2)
  })

  it.each([
    ['https://e.org/x', 'https://e.org/x'],
    ['mailto:a@b.de', 'mailto:a@b.de'],
    ['/spiele/ember/forum', 'https://web.example/spiele/ember/forum'],
    ['hilfe', 'https://web.example/hilfe'],
    ['//cdn.example/x', 'https://cdn.example/x'],
    ['#oben', 'https://web.example/#oben'],
    ['?seite=2', 'https://web.example/?seite=2'],
  ])('a click on %s opens %s in the system browser', async (href, url) => {
    shell.on('app_website_url', () => 'https://web.example')
    const w = await mountText({ source: `[**link**](${href})`, ugc: true })
    const event = new MouseEvent('click', { bubbles: true, cancelable: true })
    w.find('strong').element.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)
    await settle()
    expect(shell.callsOf('shell:opener.open_url').map((c) => c.args)).toEqual([{ url }])
  })

  it('leaves clicks outside links alone', async () => {
    const w = await mountText({ source: 'nur text', ugc: true })
    const event = new MouseEvent('click', { bubbles: true, cancelable: true })
    w.find('p').element.dispatchEvent(event)
    await flushPromises()
    expect(event.defaultPrevented).toBe(false)
    expect(shell.calls).toEqual([])
  })
})
