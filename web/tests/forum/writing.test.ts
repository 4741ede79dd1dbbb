import { mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import ForumEditor from '../../src/components/ForumEditor.vue'
import ForumGate from '../../src/forum/ForumGate.vue'
import ForumNewThread from '../../src/forum/ForumNewThread.vue'
import ForumReportForm from '../../src/forum/ForumReportForm.vue'
import ForumThreadRow from '../../src/forum/ForumThreadRow.vue'
import IdeaStatusPill from '../../src/forum/IdeaStatusPill.vue'
import { formatDateTime } from '../../src/helpers'
import { installFakeShell, settle, type FakeShell } from '../fakeShell'
import { category, detail, game, me, summary } from './sample'

const text = (w: { text(): string }) => w.text().replace(/\s+/g, ' ').trim()

let shell: FakeShell
beforeEach(() => {
  shell = installFakeShell()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

describe('IdeaStatusPill', () => {
  it.each([
    ['OPEN', 'open', 'Offen'],
    ['UNDER_REVIEW', 'under_review', 'Wird geprüft'],
    ['PLANNED', 'planned', 'Geplant'],
    ['DONE', 'done', 'Umgesetzt'],
    ['DECLINED', 'declined', 'Abgelehnt'],
  ])('%s', (status, cls, label) => {
    const w = mount(IdeaStatusPill, { props: { status } })
    expect(w.classes()).toEqual(['idea-status', cls])
    expect(w.text()).toBe(label)
  })

  it('an unknown status is an empty pill with the base style only', () => {
    const w = mount(IdeaStatusPill, { props: { status: 'WEIRD' } })
    expect(w.classes()).toEqual(['idea-status'])
    expect(w.text()).toBe('')
  })
})

describe('ForumThreadRow', () => {
  it.each([
    [1, '1', 'Stimme', '1 Stimme'],
    [0, '0', 'Stimmen', '0 Stimmen'],
    [7, '7', 'Stimmen', '7 Stimmen'],
  ])('%i votes', (votes, count, word, tooltip) => {
    const w = mount(ForumThreadRow, { props: { thread: summary(1, { voteCount: votes }), showVotes: true } })
    expect(w.find('.votes strong').text()).toBe(count)
    expect(w.find('.votes span').text()).toBe(word)
    expect(w.find('.votes').attributes('title')).toBe(tooltip)
  })

  it('shows no vote box without showVotes, no pill for an open idea, and opens with the id', async () => {
    const w = mount(ForumThreadRow, { props: { thread: summary(5, { ideaStatus: 'OPEN' }), showVotes: false } })
    expect(w.find('.votes').exists()).toBe(false)
    expect(w.find('.idea-status').exists()).toBe(false)
    await w.trigger('click')
    expect(w.emitted('open')).toEqual([[5]])
  })

  it('pinned, locked and status come before the title; author line by state', () => {
    const w = mount(ForumThreadRow, {
      props: {
        thread: summary(1, {
          pinned: true,
          locked: true,
          ideaStatus: 'PLANNED',
          author: { name: null, team: true },
          replyCount: 2,
        }),
        showVotes: false,
        categoryName: 'Ideen',
      },
    })
    expect(w.find('.first-line').text()).toContain('Angeheftet')
    expect(w.find('[aria-label="Geschlossen"]').exists()).toBe(true)
    expect(w.find('.idea-status.planned').exists()).toBe(true)
    const line = text(w.find('.second-line'))
    expect(line).toMatch(/^von Gelöschtes Konto ?Entwickler in Ideen · letzte Antwort /)
    expect(w.find('.second-line [title]').attributes('title')).toBe('Gehört zum Team des Spiels')
    expect(w.find('.replies').attributes('title')).toBe('2 Antworten')

    const deleted = mount(ForumThreadRow, {
      props: { thread: summary(2, { state: 'DELETED', replyCount: 1 }), showVotes: false },
    })
    expect(text(deleted.find('.second-line'))).toMatch(/^Vom Verfasser gelöscht · letzte Antwort/)
    expect(deleted.find('.replies').attributes('title')).toBe('1 Antwort')
  })

  it('titles and author names are text, never HTML', () => {
    const w = mount(ForumThreadRow, {
      props: {
        thread: summary(1, { title: '<img src=x onerror=alert(1)>', author: { name: '<b>x</b>', team: false } }),
        showVotes: false,
      },
    })
    expect(w.find('img').exists()).toBe(false)
    expect(w.find('.title').text()).toBe('<img src=x onerror=alert(1)>')
    expect(w.find('.author').text()).toBe('<b>x</b>')
  })
})

describe('ForumGate', () => {
  const until = '2025-01-02T03:04:00+01:00'
  it.each([
    ['NO_ACCESS', null, 'Schreiben und abstimmen können die Tester von Ember.'],
    [
      'BLOCKED',
      null,
      'Dein Konto ist im Forum vorübergehend gesperrt. Lesen kannst du weiter. Fragen dazu beantwortet das Team, wenn du ihm Feedback schickst.',
    ],
    [
      'BLOCKED',
      until,
      `Dein Konto ist im Forum bis ${formatDateTime(until)} Uhr gesperrt. Lesen kannst du weiter. Fragen dazu beantwortet das Team, wenn du ihm Feedback schickst.`,
    ],
    ['LOCKED', null, 'Das Thema ist geschlossen. Neue Antworten schreibt nur noch das Team.'],
    ['SOMETHING', null, 'Auf dieses Thema kann niemand mehr antworten.'],
  ])('%s %s', (reason, blockedUntil, expected) => {
    const w = mount(ForumGate, { props: { reason, gameName: 'Ember', blockedUntil } })
    expect(text(w)).toBe(expected)
  })
})

describe('ForumEditor', () => {
  const mountEditor = (props: Record<string, unknown> = {}) =>
    mount(ForumEditor, {
      props: { modelValue: '', 'onUpdate:modelValue': (v: string) => w.setProps({ modelValue: v }), ...props },
    })
  let w: ReturnType<typeof mountEditor>

  it('counts UTF-16 code units against the limit, as the field does', async () => {
    w = mountEditor()
    expect(w.find('.counter').text()).toBe('0 / 10000')
    await w.find('textarea').setValue('a😀é')
    expect(w.find('.counter').text()).toBe('4 / 10000')
    expect(w.find('textarea').attributes('maxlength')).toBe('10000')
    await w.setProps({ modelValue: 'x'.repeat(10000) })
    expect(w.find('.counter').text()).toBe('10000 / 10000')
    w = mountEditor({ maxlength: 4000, rows: 4 })
    expect(w.find('.counter').text()).toBe('0 / 4000')
    expect(w.find('textarea').attributes('rows')).toBe('4')
  })

  it('Ctrl+Enter submits, Enter alone does not', async () => {
    w = mountEditor()
    const area = w.find('textarea')
    await area.trigger('keydown', { key: 'Enter' })
    expect(w.emitted('submit')).toBeUndefined()
    await area.trigger('keydown', { key: 'Enter', ctrlKey: true })
    await area.trigger('keydown', { key: 'Enter', ctrlKey: true, shiftKey: true })
    expect(w.emitted('submit')).toHaveLength(2)
  })

  it('preview renders player Markdown, hints when blank, and returns to writing when emptied', async () => {
    w = mountEditor({ modelValue: '  \n ' })
    await w.findAll('[role="tab"]')[1].trigger('click')
    expect(w.find('.empty').text()).toBe('Noch nichts zu sehen.')
    await w.setProps({ modelValue: '**fett** <script>window.bad=1</script>' })
    expect(w.find('.preview strong').text()).toBe('fett')
    expect(w.find('.preview script').exists()).toBe(false)
    expect(w.find('textarea').exists()).toBe(false)
    await w.setProps({ modelValue: '' })
    expect(w.find('textarea').exists()).toBe(true)
  })
})

describe('ForumNewThread', () => {
  const categories = [category(), category({ slug: 'general', name: 'Allgemein', kind: 'DISCUSSION' })]
  const mountForm = (props: Record<string, unknown> = {}) =>
    mount(ForumNewThread, { props: { game: game(), categories, initialCategory: null, me: me(), ...props } })

  it('from the overview: only "Forum" in the path and the first category chosen', () => {
    const w = mountForm()
    expect(w.findAll('.breadcrumb button').map((b) => b.text())).toEqual(['Forum'])
    expect((w.find('select').element as HTMLSelectElement).value).toBe('ideas')
    const fromCategory = mountForm({ initialCategory: 'general' })
    expect(fromCategory.findAll('.breadcrumb button').map((b) => b.text())).toEqual(['Forum', 'Allgemein'])
    expect((fromCategory.find('select').element as HTMLSelectElement).value).toBe('general')
  })

  it.each([
    ['blank title', '   ', 'Text', categories],
    ['body of line breaks', 'Titel', '\n\n', categories],
    ['no categories', 'Titel', 'Text', []],
  ])('refuses %s locally', async (_, title, body, cats) => {
    const w = mountForm({ categories: cats })
    await w.find('input').setValue(title)
    await w.find('textarea').setValue(body)
    await w.find('button.btn-primary').trigger('click')
    expect(w.find('.text-error').text()).toBe('Bitte fülle alle Felder aus.')
    expect(shell.callsOf('api_create_forum_thread')).toHaveLength(0)
  })

  it('sends the title with single blanks and the body trimmed; keeps input after a failure', async () => {
    const pending = shell.defer('api_create_forum_thread')
    const w = mountForm()
    await w.find('input').setValue('  Mehr   Platz\tbitte ')
    await w.find('textarea').setValue('\n Text \n')
    await w.find('textarea').trigger('keydown', { key: 'Enter', ctrlKey: true })
    await settle()
    expect(shell.callsOf('api_create_forum_thread')[0].args).toEqual({
      gameSlug: 'ember',
      category: 'ideas',
      title: 'Mehr Platz bitte',
      body: 'Text',
    })
    expect(w.find('button.btn-primary').text()).toBe('Wird veröffentlicht …')
    expect(w.find('input').attributes('disabled')).toBeDefined()
    await w.find('button.btn-primary').trigger('click')
    expect(shell.callsOf('api_create_forum_thread')).toHaveLength(1)
    pending[0].reject('Der Text ist leer oder zu lang.')
    await settle()
    expect(w.find('.text-error').text()).toBe('Der Text ist leer oder zu lang.')
    expect((w.find('input').element as HTMLInputElement).value).toBe('  Mehr   Platz\tbitte ')
    expect(w.find('input').attributes('disabled')).toBeUndefined()

    shell.on('api_create_forum_thread', () => detail({ id: 99 }))
    await w.find('button.btn-primary').trigger('click')
    await settle()
    expect(w.emitted('created')?.[0][0]).toMatchObject({ id: 99 })
  })

  it('Enter in the title does not publish (the form is submitted by it); the button does', async () => {
    shell.on('api_create_forum_thread', () => detail({ id: 99 }))
    const w = mountForm()
    await w.find('input').setValue('Mehr Platz')
    await w.find('textarea').setValue('Text')
    await w.find('input').trigger('keydown', { key: 'Enter' })
    await w.find('form').trigger('submit')
    await settle()
    expect(shell.callsOf('api_create_forum_thread')).toHaveLength(0)
    expect(w.find('.text-error').exists()).toBe(false)
    await w.find('button.btn-primary').trigger('click')
    await settle()
    expect(shell.callsOf('api_create_forum_thread')).toHaveLength(1)
  })

  it('shows the first-post note only before the first post', () => {
    expect(mountForm({ me: me({ hasPosted: false, username: 'mara' }) }).find('.first-post-note strong').text()).toBe(
      'mara',
    )
    expect(mountForm().find('.first-post-note').exists()).toBe(false)
    // A name from the service never turns the launcher's sentence around it.
    expect(mountForm({ me: me({ hasPosted: false, username: '\u202emara' }) }).find('.first-post-note bdi').text()).toBe(
      '\u202emara',
    )
  })
})

describe('ForumReportForm', () => {
  const mountForm = (target: Record<string, number> = { replyId: 7 }) =>
    mount(ForumReportForm, { props: { gameSlug: 'ember', target: target as never } })

  it('cancel keeps the chosen reason and the comment', async () => {
    const w = mountForm()
    await w.find('button').trigger('click')
    await w.findAll('input[type="radio"]')[2].setValue(true)
    await w.find('textarea').setValue('Grund')
    await w.find('button.btn-link').trigger('click')
    expect(w.find('.report-form').exists()).toBe(false)
    await w.find('button').trigger('click')
    expect((w.findAll('input[type="radio"]')[2].element as HTMLInputElement).checked).toBe(true)
    expect((w.find('textarea').element as HTMLTextAreaElement).value).toBe('Grund')
    expect(w.find('textarea').attributes('maxlength')).toBe('1000')
  })

  it.each([
    [{ replyId: 7 }, '  da  ', { threadId: null, replyId: 7, comment: 'da' }],
    [{ threadId: 3 }, ' \n ', { threadId: 3, replyId: null, comment: null }],
  ])('reports %j', async (target, comment, sent) => {
    shell.on('api_report_forum_post', () => null)
    const w = mountForm(target)
    await w.find('button').trigger('click')
    await w.find('textarea').setValue(comment)
    await w.find('button.btn-danger').trigger('click')
    await settle()
    expect(shell.callsOf('api_report_forum_post')[0].args).toEqual({ gameSlug: 'ember', reason: 'SPAM', ...sent })
    expect(w.text()).toBe('Danke für deine Meldung. Das Team sieht sie sich an.')
  })

  it('a failure keeps the form open with its input and the error', async () => {
    const pending = shell.defer('api_report_forum_post')
    const w = mountForm()
    await w.find('button').trigger('click')
    await w.find('textarea').setValue('x')
    await w.find('button.btn-danger').trigger('click')
    await settle()
    expect(w.find('button.btn-danger').text()).toBe('Wird gesendet …')
    expect(w.find('textarea').attributes('disabled')).toBeDefined()
    pending[0].reject('Für heute ist das Limit erreicht. Morgen kannst du wieder schreiben.')
    await settle()
    expect(w.find('.error').text()).toBe('Für heute ist das Limit erreicht. Morgen kannst du wieder schreiben.')
    expect((w.find('textarea').element as HTMLTextAreaElement).value).toBe('x')
    expect(w.find('button.btn-danger').text()).toBe('Melden')
  })
})
