import { afterEach, describe, expect, it } from 'vitest'
import {
  appendUnseen,
  formatBadgeCount,
  formatDate,
  formatDateTime,
  formatNewReplies,
  formatPlatforms,
  formatRelativeTime,
  formatSize,
  formatUnreadSummary,
  isNewerThanSeen,
  notificationTarget,
  pluralize,
  readSeenMarker,
  seenMarkerKey,
  writeSeenMarker,
  joinParts,
} from '../src/helpers'
import { newsEntryTitleParts } from '../src/community/news/news'
import { groupRoadmapItems, milestoneProgress } from '../src/community/roadmap/roadmap'

describe('formatSize', () => {
  it.each([
    [0, '0.0 MB'],
    [52428800, '50.0 MB'],
    [1073741823, '1024.0 MB'],
    [1073741824, '1.00 GB'],
    [1610612736, '1.50 GB'],
    [-1, '0.0 MB'],
    [Number.NaN, '0.0 MB'],
    [Number.POSITIVE_INFINITY, '0.0 MB'],
  ])('%s bytes -> %s', (bytes, text) => expect(formatSize(bytes)).toBe(text))
})

describe('count texts', () => {
  it.each([
    [formatNewReplies, 0, '0 neue Antworten'],
    [formatNewReplies, 1, '1 neue Antwort'],
    [formatNewReplies, 12, '12 neue Antworten'],
    [formatBadgeCount, 0, '0'],
    [formatBadgeCount, 9, '9'],
    [formatBadgeCount, 10, '9+'],
    [formatUnreadSummary, 0, 'Nichts Neues'],
    [formatUnreadSummary, 1, '1 neue Benachrichtigung'],
    [formatUnreadSummary, 1000, '1000 neue Benachrichtigungen'],
  ])('%o(%s) -> %s', (fn, n, text) => expect((fn as (n: number) => string)(n)).toBe(text))

  it.each([
    [1, '1 Spiel'],
    [0, '0 Spiele'],
    [2, '2 Spiele'],
  ])('pluralize %s', (n, text) => expect(pluralize(n, 'Spiel', 'Spiele')).toBe(text))
})

describe('formatPlatforms', () => {
  it.each([
    [['windows', 'linux', 'macos'], 'Windows, Linux und macOS'],
    [['linux'], 'Linux'],
    [[], ''],
    [['linux', 'amiga'], 'Linux und amiga'],
  ])('%j -> %s', (keys, text) => expect(formatPlatforms(keys)).toBe(text))
})

describe('appendUnseen', () => {
  const ids = (...list: number[]) => list.map((id) => ({ id }))
  it.each([
    // [shown, page, shown after]
    [[], [1, 1, 2], [1, 2]],
    [[1, 2], [2, 3, 3, 1], [1, 2, 3]],
    [[1], [], [1]],
  ])('%j then %j: %j', (shown, page, after) =>
    expect(appendUnseen(ids(...shown), ids(...page)).map((e) => e.id)).toEqual(after))

  it('keeps the list itself when nothing is new, and takes a key other than the id', () => {
    const shown = [{ key: 'a' }]
    expect(appendUnseen(shown, [{ key: 'a' }], (p) => p.key)).toBe(shown)
    expect(appendUnseen([], [{ key: 'a' }, { key: 'a' }, { key: 'b' }], (p) => p.key)).toEqual([{ key: 'a' }, { key: 'b' }])
  })
})

describe('news entry titles', () => {
  it.each([
    [{ title: 'Hallo', versionName: '1.0' }, 'Hallo'],
    [{ title: '', versionName: '1.0' }, ''],
    [{ title: null, versionName: '1.2' }, 'Version 1.2 ist da'],
    [{ versionName: '2.0' }, 'Version 2.0 ist da'],
  ])('%j -> %s', (entry, text) => expect(joinParts(newsEntryTitleParts(entry))).toBe(text))
})

describe('roadmap', () => {
  const items = [
    { id: 1, status: 'DONE' },
    { id: 2, status: 'PLANNED' },
    { id: 3, status: 'IN_PROGRESS' },
    { id: 4, status: 'DROPPED' },
    { id: 5, status: 'DONE' },
  ]
  it('groups by status in input order and leaves dropped items out', () => {
    const g = groupRoadmapItems(items)
    expect(g.done.map((i) => i.id)).toEqual([1, 5])
    expect(g.now.map((i) => i.id)).toEqual([3])
    expect(g.next.map((i) => i.id)).toEqual([2])
  })
  it.each([
    [['DONE', 'DONE', 'PLANNED'], { done: 2, total: 3, percent: 67 }],
    [[], { done: 0, total: 0, percent: 0 }],
    [[...Array(23).fill('DONE'), ...Array(17).fill('PLANNED')], { done: 23, total: 40, percent: 58 }],
    [['DONE', 'PLANNED', 'PLANNED', 'PLANNED', 'PLANNED', 'PLANNED', 'PLANNED', 'PLANNED'], { done: 1, total: 8, percent: 13 }],
  ])('milestoneProgress %j', (statuses, result) =>
    expect(milestoneProgress({ items: statuses.map((status) => ({ status })) })).toEqual(result))
})

describe('seen markers', () => {
  afterEach(() => localStorage.clear())
  it('puts the kind before the slug', () => {
    expect(seenMarkerKey('ember-trail', 'news')).toBe('kestrum_seen_news_ember-trail')
  })
  it('round-trips through local storage', () => {
    expect(readSeenMarker('g', 'roadmap')).toBeNull()
    writeSeenMarker('g', 'roadmap', '2024-01-01T00:00:00+00:00')
    expect(localStorage.getItem('kestrum_seen_roadmap_g')).toBe('2024-01-01T00:00:00+00:00')
    expect(readSeenMarker('g', 'roadmap')).toBe('2024-01-01T00:00:00+00:00')
  })
  it('never throws when storage fails', () => {
    const proto = Object.getPrototypeOf(localStorage)
    const get = proto.getItem
    const set = proto.setItem
    proto.getItem = () => { throw new Error('denied') }
    proto.setItem = () => { throw new Error('denied') }
    try {
      expect(readSeenMarker('g', 'news')).toBeNull()
      expect(() => writeSeenMarker('g', 'news', 'x')).not.toThrow()
    } finally {
      proto.getItem = get
      proto.setItem = set
    }
  })
  it.each([
    [null, null, false],
    [undefined, null, false],
    ['', null, false],
    ['2024-05-01T10:00:00+02:00', null, true],
    ['2024-05-01T10:00:00+02:00', '2024-05-01T08:00:00+00:00', false],
    ['2024-05-01T10:00:01+02:00', '2024-05-01T08:00:00+00:00', true],
    ['kaputt', '2024-05-01T08:00:00+00:00', false],
    ['2024-05-01T08:00:00+00:00', 'kaputt', false],
  ])('isNewerThanSeen(%s, %s) = %s', (date, seen, result) => expect(isNewerThanSeen(date, seen)).toBe(result))
})

describe('notificationTarget', () => {
  it.each([
    [{ kind: 'FEEDBACK_REPLY', subjectId: 5 }, { tab: 'feedback', feedbackId: 5 }],
    [{ kind: 'FEEDBACK_DONE', subjectId: null }, { tab: 'feedback', feedbackId: null }],
    [{ kind: 'FORUM_REPLY', subjectId: 42 }, { tab: 'forum', threadId: 42 }],
    [{ kind: 'IDEA_STATUS', subjectId: null }, { tab: 'overview' }],
    [{ kind: 'IDEA_STATUS' }, { tab: 'overview' }],
    [{ kind: 'NEWS_POST', subjectKey: 'patch-1' }, { tab: 'news', postSlug: 'patch-1' }],
    [{ kind: 'NEWS_POST', subjectKey: null }, { tab: 'news', postSlug: null }],
    [{ kind: 'RELEASE', subjectKey: 'x', subjectId: 3 }, { tab: 'news', postSlug: null }],
    [{ kind: 'SOMETHING_NEW', subjectId: 1 }, { tab: 'overview' }],
  ])('%j', (n, target) => expect(notificationTarget(n)).toEqual(target))
})

describe('formatRelativeTime', () => {
  const now = Date.parse('2024-06-15T12:00:00Z')
  const ago = (s: number) => new Date(now - s * 1000).toISOString()
  it.each([
    [59, 'gerade eben'],
    [59.4, 'gerade eben'],
    [59.5, 'vor 1 Minute'],
    [-3600, 'gerade eben'],
    [60, 'vor 1 Minute'],
    [3599, 'vor 59 Minuten'],
    [3600, 'vor 1 Stunde'],
    [86400, 'gestern'],
    [2 * 86400, 'vorgestern'],
    [3 * 86400, 'vor 3 Tagen'],
  ])('%s s ago -> %s', (s, text) => expect(formatRelativeTime(ago(s), now)).toBe(text))
  it('falls back to the long date from seven days on', () => {
    expect(formatRelativeTime(ago(8 * 86400), now)).toBe(formatDate(ago(8 * 86400)))
    expect(formatDate('2024-06-07T12:00:00Z')).toBe('7. Juni 2024')
  })
  it('an unparsable date gives the formatter\'s invalid-date text', () => {
    expect(formatRelativeTime('gestern', now)).toBe(formatDate('gestern'))
    expect(formatDate('gestern')).toBe('Invalid Date')
  })
  it('formatDateTime writes the long date and the short time', () => {
    expect(formatDateTime('2024-06-07T12:00:00Z')).toMatch(/^7\. Juni 2024 um \d{2}:\d{2}$/)
  })
})
