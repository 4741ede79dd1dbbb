import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ForumMe, ForumThread } from '../../src/api/types'
import ForumThreadView from '../../src/forum/ForumThreadView.vue'
import { installFakeShell, settle, type FakeShell } from '../fakeShell'
import { game, me, replies, reply, threadPage } from './sample'

let shell: FakeShell
type Wrapper = VueWrapper
let scrolled: string[]
beforeEach(() => {
  shell = installFakeShell()
  scrolled = []
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolled.push(this.id)
  }
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  shell.on('app_website_url', () => 'https://kestrum.example')
})
afterEach(() => vi.useRealTimers())

/** Serves `pages[i]` for page index i and counts the requests. */
function serve(pages: ForumThread[]) {
  shell.on('api_get_forum_thread', (args) => {
    const page = pages[Math.min(args.page as number, pages.length - 1)]
    return JSON.parse(JSON.stringify(page))
  })
}

async function mountView(props: { me?: ForumMe | null; backLabel?: string; threadId?: number } = {}) {
  const w = mount(ForumThreadView, {
    props: { game: game(), threadId: 11, me: me(), backLabel: 'Forum', ...props },
    attachTo: document.body,
  })
  await settle()
  return w
}

const pagesRequested = () => shell.callsOf('api_get_forum_thread').map((c) => c.args.page)
const buttons = (w: { findAll(s: string): { text(): string }[] }, scope = '') =>
  w.findAll(`${scope} button`).map((b) => b.text())

describe('ForumThreadView paging', () => {
  it('50 of 50 shows no "Weitere Antworten"; a reply reloads pages 0 and 1 and scrolls to it', async () => {
    const first = replies(1, 50)
    serve([threadPage(first, { total: 50 })])
    const w = await mountView()
    expect(w.text()).not.toContain('Weitere Antworten')
    expect(w.findAll('.reply')).toHaveLength(50)

    serve([threadPage(first, { total: 51 }), threadPage([reply(51)], { page: 1, total: 51 })])
    shell.on('api_reply_to_forum_thread', () => reply(51, { mine: true }))
    shell.calls.length = 0
    await w.find('.composer textarea').setValue('  Neu  ')
    await w.find('.composer button.btn-primary').trigger('click')
    await settle()
    expect(shell.callsOf('api_reply_to_forum_thread')[0].args).toEqual({ gameSlug: 'ember', threadId: 11, body: 'Neu' })
    expect(pagesRequested()).toEqual([0, 1])
    expect(w.findAll('.reply')).toHaveLength(51)
    expect(scrolled).toEqual(['antwort-51'])
    expect(w.emitted('changed')).toHaveLength(1)
    expect((w.find('.composer textarea').element as HTMLTextAreaElement).value).toBe('')
  })

  it('"Weitere Antworten" replaces the partly shown last page', async () => {
    serve([threadPage(replies(1, 50), { total: 51 }), threadPage([reply(51)], { page: 1, total: 51 })])
    const w = await mountView()
    const more = () => w.find('button.more')
    expect(more().text()).toBe('Weitere Antworten (50 von 51)')
    await more().trigger('click')
    await settle()
    expect(w.findAll('.reply')).toHaveLength(51)
    expect(more().exists()).toBe(false)

    // Meanwhile a 52nd reply: page 1 now holds two; 51 must not show twice.
    serve([threadPage(replies(1, 50), { total: 52 }), threadPage([reply(51), reply(52)], { page: 1, total: 52 })])
    await w.vm.$nextTick()
    ;(w.vm as unknown as { page: ForumThread }).page.total = 52
    await w.vm.$nextTick()
    shell.calls.length = 0
    await more().trigger('click')
    await settle()
    expect(pagesRequested()).toEqual([1])
    expect(w.findAll('.reply').map((r) => r.attributes('id'))).toEqual(
      Array.from({ length: 52 }, (_, i) => 'antwort-' + (i + 1)),
    )
  })

  it('a page size of 0 from the service pages by 50', async () => {
    serve([threadPage(replies(1, 50), { size: 0, total: 60 }), threadPage(replies(51, 10), { size: 0, page: 1, total: 60 })])
    const w = await mountView()
    await w.find('button.more').trigger('click')
    await settle()
    expect(pagesRequested()).toEqual([0, 1])
    expect(w.findAll('.reply')).toHaveLength(60)
  })

  it('a load failure shows its text; a slow answer for the previous thread is dropped', async () => {
    shell.on('api_get_forum_thread', () => {
      throw 'Diesen Beitrag gibt es nicht mehr.'
    })
    const failed = await mountView()
    expect(failed.find('.text-error').text()).toBe('Diesen Beitrag gibt es nicht mehr.')

    const pending = shell.defer('api_get_forum_thread')
    const w = await mountView()
    await w.setProps({ threadId: 12 })
    await settle()
    pending[1].resolve(threadPage([], {}, { id: 12, title: 'Zwölf' }))
    await settle()
    pending[0].resolve(threadPage([], {}, { id: 11, title: 'Elf' }))
    await settle()
    expect(w.find('h1').text()).toBe('Zwölf')
  })
})

describe('ForumThreadView: totals that overstate end no loop', () => {
  /**
   * `shownPages` pages of `size` replies out of `total` are shown; the reload after "Antwort senden"
   * (the reply is 121) is served by `later`.
   */
  async function replyWith(total: number, later: (page: number) => ForumThread, shownPages = 1, size = 50) {
    const before = real(shownPages * size, size)
    shell.on('api_get_forum_thread', (args) => JSON.parse(JSON.stringify(before(args.page as number, total))))
    const w = await mountView()
    for (let page = 1; page < shownPages; page++) {
      await w.find('button.more').trigger('click')
      await settle()
    }
    shell.on('api_get_forum_thread', (args) => JSON.parse(JSON.stringify(later(args.page as number))))
    shell.on('api_reply_to_forum_thread', () => reply(121, { mine: true }))
    shell.calls.length = 0
    await w.find('.composer textarea').setValue('Neu')
    await w.find('.composer button.btn-primary').trigger('click')
    await settle(100)
    return w
  }
  const real = (count: number, size = 50) => (page: number, total: number) =>
    threadPage(replies(1 + page * size, Math.max(0, Math.min(size, count - page * size))), { page, size, total })
  const upTo = (n: number) => Array.from({ length: n }, (_, i) => i)

  it.each([
    // [shape, total claimed, pages served, pages shown before, page size, pages asked for, replies shown, scrolled to]
    ['120 real replies, a short last page', 1_000_000, real(121), 2, 50, [0, 1, 2], 121, ['antwort-121']],
    ['100 real replies, then an empty page', 1_000_000, real(100), 2, 50, [0, 1, 2], 100, []],
    ['a total near 2^63', 2 ** 63, real(121), 2, 50, [0, 1, 2], 121, ['antwort-121']],
    ['every page repeats page 0', 1_000_000, (_: number, total: number) => threadPage(replies(1, 50), { total }), 1, 50, [0, 1], 50, []],
    // Full pages as far as the total goes: the pages shown and one more, the view stays where it is.
    ['a million real replies, one page shown', 1_000_000, real(1_000_000), 1, 50, [0, 1], 100, []],
    ['a million real replies, 30 pages shown', 1_000_000, real(1_000_000, 2), 30, 2, upTo(20), 40, []],
  ])('after a reply, %s: the reload stops', async (_shape, total, pages, shownPages, size, asked, shown, scrolledTo) => {
    const w = await replyWith(total, (page) => pages(page, total), shownPages, size)
    expect(pagesRequested()).toEqual(asked)
    expect(w.findAll('.reply')).toHaveLength(shown)
    expect(scrolled).toEqual(scrolledTo)
    expect(w.find('.composer button.btn-primary').text()).toBe('Antwort senden')
    w.unmount()
  })

  it('"Weitere Antworten" goes away after a page that adds nothing', async () => {
    serve([threadPage(replies(1, 50), { total: 1_000_000 })])
    const w = await mountView()
    await w.find('button.more').trigger('click')
    await settle()
    expect(pagesRequested()).toEqual([0, 1])
    expect(w.findAll('.reply')).toHaveLength(50)
    expect(w.find('button.more').exists()).toBe(false)
  })
})

describe('ForumThreadView: an answer applies only to the view it was asked for', () => {
  /** Threads 11 and 12 with a reply each; 12 has 3 votes. */
  const serveTwo = () =>
    shell.on('api_get_forum_thread', (args) =>
      args.threadId === 12
        ? threadPage([reply(21)], {}, { id: 12, title: 'Zwölf', voteCount: 3 })
        : threadPage([reply(1, { mine: true })], {}, { id: 11, title: 'Elf', mine: true }),
    )

  it.each([
    ['a vote', 'api_vote_on_idea', async (w: Wrapper) => w.find('.vote-card button').trigger('click'), { voteCount: 4, voted: true }],
    ['a thread edit', 'api_update_forum_thread', async (w: Wrapper) => {
      await w.find('[data-actions="thread"] button').trigger('click')
      await w.find('.edit-card button.btn-primary').trigger('click')
    }, { ...threadPage([]).thread, id: 11, title: 'Elf, bearbeitet' }],
    ['a reply edit', 'api_update_forum_reply', async (w: Wrapper) => {
      await w.find('[data-actions="reply-1"] button').trigger('click')
      await w.find('.reply .edit-card button.btn-primary').trigger('click')
    }, reply(21, { body: 'Überschrieben' })],
    ['a reply', 'api_reply_to_forum_thread', async (w: Wrapper) => {
      await w.find('.composer textarea').setValue('Hallo')
      await w.find('.composer button.btn-primary').trigger('click')
    }, reply(2, { mine: true })],
  ])('%s on thread 11 answering once 12 is shown changes nothing on 12', async (_action, cmd, start, answer) => {
    serveTwo()
    const pending = shell.defer(cmd)
    const w = await mountView()
    await start(w)
    await settle()
    expect(w.find('.composer button.btn-primary').attributes('disabled')).toBeDefined()
    await w.setProps({ threadId: 12 })
    await settle()
    shell.calls.length = 0
    pending[0].resolve(answer)
    await settle()
    expect(w.find('h1').text()).toBe('Zwölf')
    expect(w.find('.vote-count strong').text()).toBe('3')
    expect(w.find('.vote-card').text()).not.toContain('Du hast für diese Idee gestimmt.')
    expect(w.find('#antwort-21').text()).toContain('Antwort 21')
    expect(pagesRequested()).toEqual([])
    expect(w.find('.composer button.btn-primary').attributes('disabled')).toBeUndefined()
    // The change happened on the service all the same.
    expect(w.emitted('changed')?.length ?? 0).toBe(cmd === 'api_update_forum_reply' ? 0 : 1)
  })

  it('"Weitere Antworten" answering after a reply reloaded the thread keeps the new reply', async () => {
    serve([threadPage(replies(1, 50), { total: 51 }), threadPage([reply(51)], { page: 1, total: 51 })])
    const w = await mountView()
    const more = shell.defer('api_get_forum_thread')
    await w.find('button.more').trigger('click')
    serve([threadPage(replies(1, 50), { total: 52 }), threadPage([reply(51), reply(52)], { page: 1, total: 52 })])
    shell.on('api_reply_to_forum_thread', () => reply(52, { mine: true }))
    await w.find('.composer textarea').setValue('Meins')
    await w.find('.composer button.btn-primary').trigger('click')
    await settle()
    expect(w.findAll('.reply')).toHaveLength(52)
    more[0].resolve(threadPage([reply(51)], { page: 1, total: 51 }))
    await settle()
    expect(w.findAll('.reply')).toHaveLength(52)
    expect(w.find('#antwort-52').exists()).toBe(true)
  })
})

describe('ForumThreadView: service text shown safely', () => {
  it('names and titles are isolated for direction; counts below 0 show as 0', async () => {
    const rlo = '\u202e'
    serve([
      threadPage([reply(1, { author: { name: rlo + 'jonas', team: false } })], { total: 1, viewer: null }, {
        title: rlo + 'Titel',
        category: { slug: 'ideas', name: rlo + 'Ideen', kind: 'IDEAS' },
        roadmapItem: { key: 'k', title: rlo + 'Ziel', status: 'PLANNED' },
        replyCount: -3,
        voteCount: -1,
      }),
    ])
    const w = await mountView({ me: me({ hasPosted: false, username: rlo + 'tester', canWrite: false, reason: 'NO_ACCESS' }) })
    const isolated = w.findAll('bdi').map((b) => b.text())
    expect(isolated).toEqual(expect.arrayContaining([rlo + 'Titel', rlo + 'Ideen', rlo + 'Ziel', rlo + 'jonas', 'Ember']))
    expect(w.find('.page-meta').text()).toBe('0 Antworten')
    expect(w.find('.vote-count').text()).toBe('0Stimmen')
  })
})

describe('ForumThreadView rights', () => {
  const own = { mine: true }
  it('a locked thread: own posts offer "Löschen" but no "Bearbeiten", and the LOCKED gate', async () => {
    serve([
      threadPage([reply(1, own), reply(2)], { viewer: { canReply: false, cannotReplyReason: 'LOCKED', canVote: false, voted: false } }, { locked: true, mine: true }),
    ])
    const w = await mountView()
    expect(buttons(w, '[data-actions="thread"]')).toEqual(['Löschen'])
    expect(buttons(w, '[data-actions="reply-1"]')).toEqual(['Löschen'])
    expect(buttons(w, '[data-actions="reply-2"]')).toEqual(['Melden'])
    expect(w.find('.composer').text()).toContain('Das Thema ist geschlossen. Neue Antworten schreibt nur noch das Team.')

    const team = await mountView({ me: me({ team: true }) })
    expect(buttons(team, '[data-actions="thread"]')).toEqual(['Bearbeiten', 'Löschen'])
  })

  it('a blocked player sees no actions under others\' posts and the blocked vote hint', async () => {
    serve([threadPage([reply(1), reply(2, own)], { viewer: { canReply: false, cannotReplyReason: null, canVote: false, voted: false } })])
    const w = await mountView({ me: me({ canWrite: false, reason: 'BLOCKED', blockedUntil: null }) })
    expect(w.find('[data-actions="thread"]').exists()).toBe(false)
    expect(w.find('[data-actions="reply-1"]').exists()).toBe(false)
    expect(buttons(w, '[data-actions="reply-2"]')).toEqual(['Löschen'])
    expect(w.find('.vote-hint').text()).toBe('Gesperrte Konten können nicht abstimmen.')
    expect(w.text()).not.toContain('Melden')
    expect(w.find('.composer').text()).toContain('Schreiben und abstimmen können die Tester von Ember.')
  })

  it('without rights: no "Bearbeiten", reports offered, no first-post note, the NO_ACCESS gate', async () => {
    serve([threadPage([reply(1, own), reply(2)], { viewer: null }, { mine: true })])
    const w = await mountView({ me: null })
    expect(buttons(w, '[data-actions="thread"]')).toEqual(['Löschen'])
    expect(buttons(w, '[data-actions="reply-2"]')).toEqual(['Melden'])
    expect(w.find('.first-post-note').exists()).toBe(false)
    expect(w.find('.composer').text()).toContain('Schreiben und abstimmen können die Tester von Ember.')
    expect(w.find('.vote-hint').text()).toBe('Abstimmen können die Tester.')
  })

  it('own hidden and removed posts carry the moderation note; only the hidden one can be deleted', async () => {
    serve([
      threadPage([
        reply(1, { mine: true, state: 'HIDDEN', moderationReason: 'Werbung' }),
        reply(2, { mine: true, state: 'REMOVED', body: null }),
        reply(3, { state: 'DELETED', body: null, author: { name: null, team: false } }),
      ]),
    ])
    const w = await mountView({ me: me({ hasPosted: false }) })
    const [hidden, removed, deleted] = w.findAll('.reply')
    expect(hidden.find('.moderation').text()).toBe(
      'Die Moderation hat deinen Beitrag ausgeblendet. Nur du und das Team sehen ihn. Grund: Werbung',
    )
    expect(buttons(hidden, '.post-actions')).toEqual(['Löschen'])
    expect(removed.find('.moderation').text()).toBe('Die Moderation hat deinen Beitrag entfernt.')
    expect(removed.find('.post-actions').exists()).toBe(false)
    expect(removed.find('.placeholder').text()).toBe('Von der Moderation entfernt.')
    expect(deleted.find('.placeholder').text()).toBe('Vom Verfasser gelöscht.')
    expect(deleted.find('.author').exists()).toBe(false)
    expect(w.find('.first-post-note strong').text()).toBe('tester')
  })
})

describe('ForumThreadView writing', () => {
  it('an empty reply is refused locally at its slot; a failure keeps the draft; one write at a time', async () => {
    serve([threadPage([reply(1)])])
    const w = await mountView()
    await w.find('.composer button.btn-primary').trigger('click')
    expect(w.find('.composer .text-error').text()).toBe('Bitte schreib erst etwas.')

    const pending = shell.defer('api_reply_to_forum_thread')
    await w.find('.composer textarea').setValue('Hallo')
    await w.find('.composer textarea').trigger('keydown', { key: 'Enter', ctrlKey: true })
    await settle()
    expect(w.find('.composer .text-error').exists()).toBe(false)
    expect(w.find('.composer button.btn-primary').text()).toBe('Wird gesendet …')
    expect(w.find('.composer textarea').attributes('disabled')).toBeDefined()
    expect(w.find('.vote-card button').attributes('disabled')).toBeDefined()
    await w.find('.composer button.btn-primary').trigger('click')
    await w.find('.vote-card button').trigger('click')
    expect(shell.callsOf('api_reply_to_forum_thread')).toHaveLength(1)
    expect(shell.callsOf('api_vote_on_idea')).toHaveLength(0)
    pending[0].reject('Das Thema ist geschlossen. Neue Antworten schreibt nur noch das Team.')
    await settle()
    expect(w.find('.composer .text-error').text()).toBe('Das Thema ist geschlossen. Neue Antworten schreibt nur noch das Team.')
    expect((w.find('.composer textarea').element as HTMLTextAreaElement).value).toBe('Hallo')
    expect(w.find('.composer button.btn-primary').text()).toBe('Antwort senden')
    // The error shows only at its own slot.
    expect(w.find('.vote-card .text-error').exists()).toBe(false)
  })

  it('votes and takes the vote back; the count follows the answer', async () => {
    serve([threadPage([])])
    shell.on('api_vote_on_idea', (args) => ({ voteCount: args.voted ? 4 : 3, voted: args.voted }))
    const w = await mountView()
    expect(w.find('.vote-card button').text()).toBe('Dafür stimmen')
    await w.find('.vote-card button').trigger('click')
    await settle()
    expect(w.find('.vote-count strong').text()).toBe('4')
    expect(w.find('.vote-card').text()).toContain('Du hast für diese Idee gestimmt.')
    expect(w.find('.vote-card button').text()).toBe('Stimme zurücknehmen')
    await w.find('.vote-card button').trigger('click')
    await settle()
    expect(shell.callsOf('api_vote_on_idea').map((c) => c.args.voted)).toEqual([true, false])
    expect(w.find('.vote-count strong').text()).toBe('3')
    expect(w.emitted('changed')).toHaveLength(2)

    shell.on('api_vote_on_idea', () => {
      throw 'Dein Konto ist im Forum gesperrt. Lesen kannst du weiter.'
    })
    await w.find('.vote-card button').trigger('click')
    await settle()
    expect(w.find('.vote-card .text-error').text()).toBe('Dein Konto ist im Forum gesperrt. Lesen kannst du weiter.')
  })

  it('a vote without a viewer updates the count only', async () => {
    serve([threadPage([], { viewer: null })])
    shell.on('api_vote_on_idea', () => ({ voteCount: 9, voted: true }))
    const w = await mountView()
    ;(w.vm as unknown as { vote(v: boolean): Promise<void> }).vote(true)
    await settle()
    expect(w.find('.vote-count strong').text()).toBe('9')
    expect(w.find('.vote-card').text()).not.toContain('Du hast für diese Idee gestimmt.')
  })

  it('saves a thread edit with single blanks; refuses empty texts at the edit slot', async () => {
    serve([threadPage([reply(1, { mine: true })], {}, { mine: true, title: ' Alter\n\nTitel  hier ' })])
    shell.on('api_update_forum_thread', (args) => ({ ...threadPage([]).thread, title: args.title, body: args.body, mine: true }))
    const w = await mountView()
    await w.find('[data-actions="thread"] button').trigger('click')
    await w.find('.edit-card textarea').trigger('keydown', { key: 'Enter', ctrlKey: true })
    await settle()
    expect(shell.callsOf('api_update_forum_thread')[0].args).toMatchObject({ title: 'Alter Titel hier', body: 'Drei sind zu wenig.' })
    expect(w.find('h1').text()).toBe('Alter Titel hier')
    expect(w.find('.edit-card').exists()).toBe(false)
    expect(w.emitted('changed')).toHaveLength(1)

    await w.find('[data-actions="thread"] button').trigger('click')
    await w.find('.edit-card input').setValue('  ')
    await w.find('.edit-card button.btn-primary').trigger('click')
    expect(w.find('.edit-card .text-error').text()).toBe('Titel und Text dürfen nicht leer sein.')
    expect(shell.callsOf('api_update_forum_thread')).toHaveLength(1)
    await w.find('.edit-card .btn-link').trigger('click')
    expect(w.find('.edit-card').exists()).toBe(false)

    shell.on('api_update_forum_reply', (args) => reply(1, { mine: true, body: args.body as string }))
    await w.find('[data-actions="reply-1"] button').trigger('click')
    await w.find('.reply .edit-card textarea').setValue(' ')
    await w.find('.reply .edit-card button.btn-primary').trigger('click')
    expect(w.find('.reply .edit-card .text-error').text()).toBe('Der Text darf nicht leer sein.')
    await w.find('.reply .edit-card textarea').setValue('Geändert')
    await w.find('.reply .edit-card button.btn-primary').trigger('click')
    await settle()
    expect(w.find('#antwort-1').text()).toContain('Geändert')
    expect(w.emitted('changed')).toHaveLength(1)
  })

  it('deleting the own thread without replies goes back; with replies it reloads', async () => {
    serve([threadPage([], {}, { mine: true, replyCount: 0 })])
    shell.on('api_delete_forum_thread', () => null)
    const w = await mountView()
    await w.find('[data-actions="thread"] button:last-child').trigger('click')
    expect(w.find('.confirm').text()).toContain('Das Thema verschwindet ganz.')
    await w.find('.confirm .btn-danger').trigger('click')
    await settle()
    expect(w.emitted('changed')).toHaveLength(1)
    expect(w.emitted('back')).toHaveLength(1)

    serve([threadPage([reply(1)], {}, { mine: true })])
    const with_replies = await mountView()
    serve([threadPage([reply(1)], {}, { mine: false, state: 'DELETED', body: null, author: { name: null, team: false } })])
    await with_replies.find('[data-actions="thread"] button:last-child').trigger('click')
    expect(with_replies.find('.confirm').text()).toContain('Dein Text verschwindet, die Antworten bleiben.')
    shell.calls.length = 0
    await with_replies.find('.confirm .btn-danger').trigger('click')
    await settle()
    expect(with_replies.emitted('back')).toBeUndefined()
    expect(pagesRequested()).toEqual([0])
    expect(with_replies.find('.forum-post.opening .placeholder').text()).toBe('Vom Verfasser gelöscht.')
    expect(with_replies.find('.share-card').exists()).toBe(false)
  })

  it('a failed reply delete shows at that reply', async () => {
    serve([threadPage([reply(1, { mine: true }), reply(2, { mine: true })])])
    shell.on('api_delete_forum_reply', () => {
      throw 'Diesen Beitrag gibt es nicht mehr.'
    })
    const w = await mountView()
    await w.find('[data-actions="reply-2"] button:last-child').trigger('click')
    await w.find('.confirm .btn-danger').trigger('click')
    await settle()
    expect(w.find('#antwort-2 .text-error').text()).toBe('Diesen Beitrag gibt es nicht mehr.')
    expect(w.find('#antwort-1 .text-error').exists()).toBe(false)
  })

  it('"Link kopiert" for two seconds', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined)
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    serve([threadPage([])])
    const w = await mountView()
    vi.useFakeTimers()
    await w.find('.share-card button').trigger('click')
    await flushPromises()
    await flushPromises()
    expect(writeText).toHaveBeenCalledWith('https://kestrum.example/spiele/ember/forum/t/11-mehr')
    expect(w.find('.share-card button').text()).toBe('Link kopiert')
    vi.advanceTimersByTime(2000)
    await flushPromises()
    expect(w.find('.share-card button').text()).toBe('Link kopieren')
  })

  it('"← Zurück zur Roadmap" only for the roadmap origin', async () => {
    serve([threadPage([])])
    const w = await mountView({ backLabel: 'Roadmap' })
    await w.find('button.back').trigger('click')
    expect(w.emitted('back')).toHaveLength(1)
    expect((await mountView()).find('button.back').exists()).toBe(false)
  })
})
