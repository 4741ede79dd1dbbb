// The roadmap as the page keeps and groups it: each milestone, item and linked idea once, by status.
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

interface StatusItem {
  status: string
}

export function groupRoadmapItems<T extends StatusItem>(items: T[]): { done: T[]; now: T[]; next: T[] } {
  return {
    done: items.filter((i) => i.status === 'DONE'),
    now: items.filter((i) => i.status === 'IN_PROGRESS'),
    next: items.filter((i) => i.status === 'PLANNED'),
  }
}

export function milestoneProgress(milestone: { items: StatusItem[] }): {
  done: number
  total: number
  percent: number
} {
  const total = milestone.items.length
  const done = milestone.items.filter((i) => i.status === 'DONE').length
  // Multiplying first keeps an exact half exact, so it rounds up.
  return { done, total, percent: total === 0 ? 0 : Math.round((done * 100) / total) }
}
