// Loads the built page in headless Chromium behind a fake shell bridge: it must mount, take its
// font and logo from its own assets, work under the shell's content security policy, and send no
// request anywhere else.
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync } from 'node:fs'
import { extname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const here = fileURLToPath(new URL('.', import.meta.url))
const dist = resolve(here, '../dist')
const artifacts = process.env.KESTRUM_ARTIFACTS || resolve(here, '../../artifacts')
const origin = 'http://kestrum.localhost'
const csp =
  "script-src 'self'; object-src 'none'; frame-src 'none'; form-action 'none'; base-uri 'none'; img-src 'self' data: http: https:"
const mime = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
}

function findChromium() {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = join(dir, name)
      if (existsSync(p)) return p
    }
  }
  throw new Error('chromium not found on PATH')
}

if (!existsSync(join(dist, 'index.html'))) {
  execFileSync('npx', ['vite', 'build', '--logLevel', 'warn'], { cwd: resolve(here, '..'), stdio: 'inherit' })
}
mkdirSync(artifacts, { recursive: true })

// The fake shell: answers the bridge's calls the way the native side does (docs/bridge.md).
function fakeShell(scenario) {
  const games = [
    { id: 1, name: 'Ember Trail', slug: 'ember-trail', tagline: 'Ein Abenteuer in Glut und Asche', description: '', publicPage: true },
    { id: 2, name: 'Frostbound', slug: 'frostbound', tagline: 'Überlebe den Winter', description: '', publicPage: false },
  ]
  const answers = {
    'shell:app.version': '0.12.0',
    'shell:window.current_monitor': { name: 'm', size: { width: 1920, height: 1080 }, workArea: { width: 1920, height: 1040 }, position: { x: 0, y: 0 }, scaleFactor: 1 },
    api_check_session: null,
    api_get_games: games,
    api_get_installed_versions: [{ gameId: 2, versionSlug: 'v1', versionName: '1.0.0', server: '', platform: 'linux-x86_64', path: '/g' }],
    api_get_download_dir: '/home/ada/Spiele',
    api_list_my_feedback: [{ id: 3, gameId: 1, unreadReplies: 2 }],
    api_get_available_channels: ['live', 'beta'],
    api_get_game_versions: [
      { id: 10, gameId: 1, name: '0.9.2', slug: 'v0-9-2' },
      { id: 11, gameId: 2, name: '1.1.0', slug: 'v1-1-0' },
    ],
    api_get_manifest: [{ fileName: 'game.bin', hash: '0000000000000000000000000000000000000000000000000000000000000000', size: 734003200 }],
    api_get_version_history: [],
    api_get_polls: [],
    api_get_game_news: { entries: [], total: 0 },
    api_get_roadmap: { milestones: [], updatedAt: null },
    api_get_forum: { categories: [] },
    app_update_context: { installKind: 'other', gameRunning: false },
    app_website_url: 'https://kestrum.invalid',
  }
  if (scenario === 'forum') {
    // Service texts that try to widen the page and turn the launcher's own text around.
    const word = (n) => 'W'.repeat(n)
    const rlo = '\u202e'
    const cat = { slug: 'ideen', name: rlo + 'Ideen' + word(300), description: word(400), kind: 'IDEAS', threadCount: -5, lastActivityAt: null }
    const thread = (id) => ({
      id, slug: 't' + id, categorySlug: 'ideen', title: word(240), author: { name: rlo + word(300), team: false }, state: 'VISIBLE',
      createdAt: '2024-05-01T10:00:00+00:00', lastActivityAt: '2024-05-02T10:00:00+00:00', replyCount: 2, voteCount: 0,
      ideaStatus: null, pinned: false, locked: false,
    })
    answers.api_get_forum = { categories: [cat], latest: [thread(1), thread(2)] }
    answers.api_get_forum_me = { username: 'ada', team: false, canWrite: true, reason: null, blockedUntil: null, hasPosted: true }
  }
  if (scenario !== 'login') {
    localStorage.setItem('kestrum_user', JSON.stringify({ id: '1', username: 'ada', email: 'ada@example.org' }))
  }
  window.__calls = []
  window.webkit = {
    messageHandlers: {
      kestrum: {
        postMessage({ cmd, args }) {
          window.__calls.push(cmd)
          if (cmd === 'api_login_browser') return new Promise(() => {})
          // The shell answers with JSON text.
          if (cmd in answers) return Promise.resolve(JSON.stringify(answers[cmd] ?? null))
          if (cmd.startsWith('shell:window.')) return Promise.resolve('null')
          return Promise.reject(new Error(`Command ${cmd} not found`))
        },
      },
    },
  }
}

async function run(browser, scenario) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  const foreign = []
  const served = []
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url())
    if (url.origin !== origin) {
      foreign.push(url.href)
      return route.abort()
    }
    let path = decodeURIComponent(url.pathname)
    if (path === '/') path = '/index.html'
    const file = join(dist, path)
    if (!file.startsWith(dist) || !existsSync(file)) return route.fulfill({ status: 404, body: '' })
    served.push(path)
    const headers = { 'content-type': mime[extname(file)] || 'application/octet-stream' }
    if (path === '/index.html') headers['content-security-policy'] = csp
    return route.fulfill({ status: 200, headers, body: readFileSync(file) })
  })
  const page = await context.newPage()
  const problems = []
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`))
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console error: ${m.text()}`)
  })
  await page.addInitScript(fakeShell, scenario)
  await page.goto(`${origin}/`)
  const ready = scenario === 'login' ? '.login-box button' : '.game-page .action-button'
  await page.waitForSelector(ready, { timeout: 30000 })
  if (scenario === 'forum') {
    await page.click('[data-tab="forum"]')
    await page.waitForSelector('.forum-panel .thread-row', { timeout: 30000 })
  }
  await page.evaluate(() => document.fonts.ready)
  await page.waitForTimeout(300)

  const facts = await page.evaluate(() => {
    const logos = [...document.querySelectorAll('img')].filter((i) => i.src.includes('/assets/kestrum-'))
    return {
      mounted: document.querySelector('#app').children.length > 0,
      fontLoaded: document.fonts.check('700 16px "Open Sans Variable"', 'äöüß'),
      fontFamily: getComputedStyle(document.body).fontFamily,
      logos: logos.map((i) => ({ src: new URL(i.src).pathname, ok: i.complete && i.naturalWidth > 0 })),
      version: document.querySelector('.app-version')?.textContent ?? null,
      action: document.querySelector('.action-button')?.textContent?.trim() ?? null,
      bodyScroll: document.documentElement.scrollHeight > window.innerHeight && getComputedStyle(document.body).overflow !== 'hidden',
    }
  })
  // In the forum: nothing wider than its box, and the text after a reversing name still reads on.
  const forum = scenario !== 'forum' ? null : await page.evaluate(() => {
    const wide = (e) => e.scrollWidth > e.clientWidth + 1
    const boxes = [...document.querySelectorAll('.game-page, .forum-panel, .category, .thread-row, .page-head-text')]
    const line = document.querySelector('.latest-block .thread-row .second-line')
    const name = line.querySelector('bdi').getBoundingClientRect()
    const after = line.lastElementChild.getBoundingClientRect()
    return {
      overflowing: boxes.filter(wide).map((e) => e.className),
      readsOn: after.top > name.top || after.left >= name.right - 1,
      count: document.querySelector('.category .line').textContent.trim(),
    }
  })
  if (scenario === 'forum') await page.evaluate(() => document.querySelector('.latest-block').scrollIntoView())
  const shot = join(artifacts, `page-${scenario}.png`)
  await page.screenshot({ path: shot })
  await context.close()

  const fail = [...problems]
  if (!facts.mounted) fail.push('the page did not mount')
  if (!facts.fontLoaded) fail.push('the embedded font did not load')
  const fonts = served.filter((p) => /^\/assets\/open-sans-latin-wght-normal-[\w-]{8}\.woff2$/.test(p))
  if (fonts.length === 0) fail.push('font not served from /assets/')
  // The document preloads the font: a preload the font face does not take fetches it twice.
  if (fonts.length > 1) fail.push(`font fetched ${fonts.length} times`)
  if (facts.logos.length === 0 || !facts.logos.every((l) => l.ok && /^\/assets\/kestrum-[\w-]{8}\.svg$/.test(l.src))) {
    fail.push(`logo not loaded from the app's assets: ${JSON.stringify(facts.logos)}`)
  }
  if (facts.version !== 'Kestrum v0.12.0') fail.push(`version label: ${facts.version}`)
  if (scenario !== 'login' && !/^Installieren \(700\.0 MB\)$/.test(facts.action ?? '')) fail.push(`action button: ${facts.action}`)
  if (facts.bodyScroll) fail.push('the page itself scrolls')
  if (forum?.overflowing.length) fail.push(`forum boxes wider than their place: ${forum.overflowing.join(', ')}`)
  if (forum && !forum.readsOn) fail.push('a reversing name turned the text after it around')
  if (forum && forum.count !== '0 Themen') fail.push(`category count: ${forum.count}`)
  if (foreign.length) fail.push(`requests left the app: ${foreign.join(', ')}`)
  console.log(`${scenario}: ${fail.length ? 'FAILED' : 'ok'} (screenshot ${shot})`)
  for (const f of fail) console.log(`  - ${f}`)
  return fail.length === 0
}

const browser = await chromium.launch({
  executablePath: findChromium(),
  headless: true,
  args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-sandbox'],
})
let ok = true
try {
  for (const scenario of ['login', 'library', 'forum']) ok = (await run(browser, scenario)) && ok
} finally {
  await browser.close()
}
process.exit(ok ? 0 : 1)
