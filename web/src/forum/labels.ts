// The forum's own words: idea states, report reasons, notes on posts, and a thread's website address.
import { websitePath } from '../api/website'

export const ideaStatusLabels: Record<string, string> = {
  OPEN: 'Offen',
  UNDER_REVIEW: 'Wird geprüft',
  PLANNED: 'Geplant',
  DONE: 'Umgesetzt',
  DECLINED: 'Abgelehnt',
}

export const reportReasons: { value: string; label: string }[] = [
  { value: 'SPAM', label: 'Spam oder Werbung' },
  { value: 'OFFENSIVE', label: 'Beleidigend oder unfreundlich' },
  { value: 'ILLEGAL', label: 'Rechtswidrig' },
  { value: 'OTHER', label: 'Etwas anderes' },
]

export const postStateNotes: Record<string, string | null> = {
  VISIBLE: null,
  DELETED: 'Vom Verfasser gelöscht.',
  HIDDEN: 'Von der Moderation ausgeblendet.',
  REMOVED: 'Von der Moderation entfernt.',
}

/** A thread's address on the website; the slugs are the service's texts and stay one segment each. */
export function forumThreadPath(gameSlug: string, thread: { id: number; slug: string }): string {
  const id = String(thread.id)
  return thread.slug ? websitePath`/spiele/${gameSlug}/forum/t/${id}-${thread.slug}` : websitePath`/spiele/${gameSlug}/forum/t/${id}`
}
