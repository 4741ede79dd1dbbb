import type { PostFields } from '../api/types'

/** Only a post's own fields, so that no other key of a thread falls through as an attribute. */
export function postFields(post: PostFields): PostFields {
  const { author, body, state, createdAt, editedAt, mine, moderationReason } = post
  return { author, body, state, createdAt, editedAt, mine, moderationReason }
}
