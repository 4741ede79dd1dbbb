// A news entry as the list shows it: its identity and its title.
import type { NewsEntry } from '../../api/types'
import type { TextPart } from '../../helpers'

export const newsPageSize = 10

/** One entry's identity in the list (its key in the view). */
export const newsEntryKey = (entry: NewsEntry) => `${entry.type}-${entry.slug ?? entry.versionName}`

/** The title of a post, or the launcher's words around a release's version name. */
export function newsEntryTitleParts(entry: { title?: string | null; versionName?: string | null }): TextPart[] {
  if (entry.title !== null && entry.title !== undefined) return [{ text: entry.title, service: true }]
  if (entry.versionName === null || entry.versionName === undefined) return [{ text: 'Neue Version ist da' }]
  return [{ text: 'Version ' }, { text: entry.versionName, service: true }, { text: ' ist da' }]
}
