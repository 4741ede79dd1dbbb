// Pure functions of the feedback, polls and roadmap views (tested on their own).
import type { FeedbackMessage, MyFeedback, Poll, RoadmapStatus } from '../api/types'
import type { TextPart } from '../helpers'

const locale = 'de-DE'

export const feedbackStatusLabels: Record<string, string> = { NEW: 'Offen', READ: 'Gelesen', DONE: 'Erledigt' }
export const feedbackSourceLabels: Record<string, string> = {
  GAME: 'Im Spiel',
  LAUNCHER: 'Im Launcher',
  WEB: 'Auf der Website',
}
export const newFeedbackMaxLength = 2000
export const answerMaxLength = 4000

const bundleOnly = 'Screenshot, Spielstand und Logs ohne Kommentar'

/** The list line of a feedback: the first line of its comment, cut at 90 characters. */
export function feedbackSummary(comment: string | null | undefined): string {
  if (comment === null || comment === undefined) return bundleOnly
  const line = comment.trim().split('\n')[0]
  if (!line) return bundleOnly
  return line.length > 90 ? `${line.slice(0, 90)} …` : line
}

export function authorLabel(message: Pick<FeedbackMessage, 'team' | 'authorName'>): string {
  if (!message.team) return 'Du'
  return message.authorName ? `Team · ${message.authorName}` : 'Team'
}

/** The team's replies that carry "Neu": the last `unreadReplies` of them. */
export function newReplyIdsOf(feedback: Pick<MyFeedback, 'unreadReplies'>, messages: FeedbackMessage[]): Set<number> {
  const unread = feedback.unreadReplies ?? 0
  if (unread <= 0) return new Set()
  const team = messages.filter((m) => m.team)
  return new Set(team.slice(Math.max(0, team.length - unread)).map((m) => m.id))
}

export function feedbackMetaParts(f: MyFeedback): TextPart[] {
  const parts: TextPart[] = [{ text: feedbackSourceLabels[f.source ?? ''] ?? '' }]
  if (f.versionName) parts.push({ text: ' · Version ' }, { text: f.versionName, service: true })
  const count = f.messageCount ?? 0
  if (count > 0) parts.push({ text: ` · ${count} ${count === 1 ? 'Nachricht' : 'Nachrichten'}` })
  return parts
}

// ---- polls ----

export const pollCommentMaxLength = 500

export const awaitsAnswer = (p: Poll) => p.open && !p.answered && p.trigger === null
export const pendingPolls = (polls: Poll[]) => polls.filter((p) => awaitsAnswer(p) && !p.dismissed)
export const dismissedPolls = (polls: Poll[]) => polls.filter((p) => awaitsAnswer(p) && p.dismissed)
export const pollsWithResults = (polls: Poll[]) => polls.filter((p) => p.results !== null && p.results !== undefined)

export function votePercent(votes: number, participants: number): number {
  if (!(participants > 0)) return 0
  // Multiplying first keeps an exact half exact (29 of 200 is 14.5), so it rounds up; a count
  // beyond the participants or below 0 still draws within the bar.
  return Math.min(100, Math.max(0, Math.round((votes * 100) / participants)))
}

export function formatParticipants(count: number): string {
  const n = Math.max(0, count)
  if (n === 0) return 'Noch niemand hat teilgenommen'
  return n === 1 ? '1 Person hat teilgenommen' : `${n} Personen haben teilgenommen`
}

export function resultsVisibilityNote(visibility: string): string {
  if (visibility === 'AFTER_ANSWER') return 'Danach siehst du, wie die anderen abgestimmt haben.'
  if (visibility === 'AFTER_CLOSE') return 'Das Ergebnis siehst du, sobald die Umfrage endet.'
  return 'Das Ergebnis sieht nur das Team.'
}

/** The last day on which the poll is open, in local time (a close at midnight is the day before). */
export function formatPollEnd(closesAt: string): string {
  const end = new Date(new Date(closesAt).getTime() - 1)
  return new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'long' }).format(end)
}

export interface PollGroups {
  open: Poll[]
  hidden: Poll[]
  results: Poll[]
}

/**
 * The section's three groups; polls answered here stay in the open group. A poll is in one group
 * only: one that awaits an answer is never among the results, even while hidden ones are folded.
 */
export function groupPolls(polls: Poll[], answeredKeys: Set<string>, showDismissed: boolean): PollGroups {
  const pending = new Set(pendingPolls(polls).map((p) => p.key))
  return {
    open: polls.filter((p) => pending.has(p.key) || answeredKeys.has(p.key)),
    hidden: showDismissed ? dismissedPolls(polls).filter((p) => !answeredKeys.has(p.key)) : [],
    results: pollsWithResults(polls).filter((p) => !answeredKeys.has(p.key) && !awaitsAnswer(p)),
  }
}

/** The keys of the chosen option rows, in the poll's order, each once. */
export function chosenPollKeys(options: { key: string }[], chosenRows: number[]): string[] {
  return [...new Set(options.filter((_, i) => chosenRows.includes(i)).map((o) => o.key))]
}

export function hiddenPollsLabel(n: number): string {
  return n === 1 ? '1 ausgeblendete Umfrage' : `${n} ausgeblendete Umfragen`
}

// ---- roadmap ----

export const roadmapStatusLabels: Record<RoadmapStatus, string> = {
  DONE: 'Fertig',
  IN_PROGRESS: 'In Arbeit',
  PLANNED: 'Geplant',
  DROPPED: 'Verworfen',
}

/** A release date of the version history: "31.05.2024". */
export function formatNumericDate(date: string | null | undefined): string {
  if (!date) return ''
  return new Intl.DateTimeFormat(locale, { day: '2-digit', month: '2-digit', year: 'numeric' }).format(new Date(date))
}
