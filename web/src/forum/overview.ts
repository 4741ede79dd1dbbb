import type { ForumOverview } from '../api/types'
import { appendUnseen } from '../helpers'

/** A forum overview as shown: a category or thread the service repeats appears once. */
export function uniqueOverview(answer: ForumOverview): ForumOverview {
  return {
    ...answer,
    categories: appendUnseen([], answer.categories, (c) => c.slug),
    latest: appendUnseen([], answer.latest),
  }
}
