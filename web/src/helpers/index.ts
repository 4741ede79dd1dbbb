// Formatters, label tables, seen markers and notification routing shared by the page's components.

const locale = 'de-DE'

export type { TabName } from '../game/tabs'

export type NavigationRequest =
  | { tab: 'overview' }
  | { tab: 'feedback'; feedbackId: number | null }
  | { tab: 'forum'; threadId: number }
  | { tab: 'news'; postSlug: string | null }

export const refreshIntervalMs = 60000

export const newsNotificationKinds = ['NEWS_POST', 'RELEASE']

export const platformLabels: Record<string, string> = {
  windows: 'Windows',
  linux: 'Linux',
  macos: 'macOS',
}

const GiB = 1024 ** 3
const MiB = 1024 ** 2

export function formatSize(bytes: number): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes < 0) return '0.0 MB'
  if (bytes >= GiB) return `${(bytes / GiB).toFixed(2)} GB`
  return `${(bytes / MiB).toFixed(1)} MB`
}

/** The first letter of a name, shown where a cover or avatar image is missing. */
export function initial(text: string | undefined): string {
  return (text ?? '?').charAt(0).toUpperCase()
}

/** The message of a failed command, or the caller's German fallback for anything else (or an empty message). */
export function errorMessage(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback
}

export function pluralize(n: number, singular: string, plural: string): string {
  return `${n} ${n === 1 ? singular : plural}`
}

export function formatNewReplies(n: number): string {
  return n === 1 ? '1 neue Antwort' : `${n} neue Antworten`
}

export function formatDate(date: string): string {
  return new Date(date).toLocaleDateString(locale, { day: 'numeric', month: 'long', year: 'numeric' })
}

export function formatDateTime(date: string): string {
  return new Date(date).toLocaleString(locale, { dateStyle: 'long', timeStyle: 'short' })
}

export function formatPlatforms(keys: string[]): string {
  const labels = keys.map((k) => platformLabels[k] ?? k)
  if (labels.length < 2) return labels[0] ?? ''
  return `${labels.slice(0, -1).join(', ')} und ${labels[labels.length - 1]}`
}

/** A text made of the launcher's words and the service's; `service` pieces are isolated for direction. */
export type TextPart = { text: string; service?: true }
export const joinParts = (parts: TextPart[]) => parts.map((p) => p.text).join('')

export type SeenKind = 'news' | 'roadmap'

export function seenMarkerKey(slug: string, kind: SeenKind): string {
  return `kestrum_seen_${kind}_${slug}`
}

export function readSeenMarker(slug: string, kind: SeenKind): string | null {
  try {
    return window.localStorage.getItem(seenMarkerKey(slug, kind))
  } catch {
    return null
  }
}

export function writeSeenMarker(slug: string, kind: SeenKind, value: string): void {
  try {
    window.localStorage.setItem(seenMarkerKey(slug, kind), value)
  } catch {
    // A failing storage only costs the "new" dots.
  }
}

export function isNewerThanSeen(date: string | null | undefined, seen: string | null | undefined): boolean {
  if (date === null || date === undefined || date === '') return false
  if (seen === null || seen === undefined) return true
  const a = Date.parse(date)
  const b = Date.parse(seen)
  if (Number.isNaN(a) || Number.isNaN(b)) return false
  return a > b
}

export function notificationTarget(n: {
  kind: string
  subjectId?: number | null
  subjectKey?: string | null
}): NavigationRequest {
  switch (n.kind) {
    case 'FEEDBACK_REPLY':
    case 'FEEDBACK_DONE':
      return { tab: 'feedback', feedbackId: n.subjectId ?? null }
    case 'FORUM_REPLY':
    case 'IDEA_STATUS':
      return n.subjectId === null || n.subjectId === undefined
        ? { tab: 'overview' }
        : { tab: 'forum', threadId: n.subjectId }
    case 'NEWS_POST':
      return { tab: 'news', postSlug: n.subjectKey ?? null }
    case 'RELEASE':
      return { tab: 'news', postSlug: null }
    default:
      return { tab: 'overview' }
  }
}

export function formatBadgeCount(n: number): string {
  return n > 9 ? '9+' : String(n)
}

export function formatUnreadSummary(n: number): string {
  if (n === 0) return 'Nichts Neues'
  return n === 1 ? '1 neue Benachrichtigung' : `${n} neue Benachrichtigungen`
}

/** A count from the service as shown: never below 0. */
export function shownCount(n: number): number {
  return Number.isFinite(n) && n > 0 ? n : 0
}

/**
 * `shown` followed by the entries of `page` whose id (or `key`) is not there yet, each once: a service
 * may repeat rows, within one answer too. Returns `shown` itself when nothing is added.
 */
export function appendUnseen<T extends { id: number }>(shown: T[], page: T[]): T[]
export function appendUnseen<T>(shown: T[], page: T[], key: (entry: T) => unknown): T[]
export function appendUnseen<T>(
  shown: T[],
  page: T[],
  key: (entry: T) => unknown = (entry) => (entry as { id: number }).id,
): T[] {
  const held = new Set(shown.map(key))
  const added = page.filter((e) => {
    const k = key(e)
    return !held.has(k) && Boolean(held.add(k))
  })
  return added.length === 0 ? shown : [...shown, ...added]
}

const relative = () => new Intl.RelativeTimeFormat(locale, { numeric: 'auto' })

export function formatRelativeTime(date: string, now: number = Date.now()): string {
  const s = Math.round((now - new Date(date).getTime()) / 1000)
  if (Number.isNaN(s)) return formatDate(date)
  if (s < 60) return 'gerade eben'
  if (s < 3600) return relative().format(-Math.floor(s / 60), 'minute')
  if (s < 86400) return relative().format(-Math.floor(s / 3600), 'hour')
  if (s < 604800) return relative().format(-Math.floor(s / 86400), 'day')
  return formatDate(date)
}
