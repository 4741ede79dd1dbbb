// The roadmap as the page keeps it: each milestone, item and linked idea once.
import type { Roadmap, RoadmapItem } from '../../api/types'
import { appendUnseen } from '../../helpers'

const byKey = (entry: { key: string }) => entry.key
const uniqueItems = (items: RoadmapItem[] | null | undefined): RoadmapItem[] =>
  appendUnseen([], items ?? [], byKey).map((item) => ({ ...item, ideas: appendUnseen([], item.ideas ?? [], (i) => i.threadId) }))

/** `roadmap` with repeated milestone and item keys (and linked threads) dropped, the first kept. */
export function uniqueRoadmap(roadmap: Roadmap): Roadmap {
  return {
    ...roadmap,
    milestones: appendUnseen([], roadmap.milestones ?? [], byKey).map((m) => ({ ...m, items: uniqueItems(m.items) })),
    later: uniqueItems(roadmap.later),
  }
}
