// The forum's records as the core writes them: every key present, absent values null.

export type PostState = 'VISIBLE' | 'HIDDEN' | 'DELETED' | 'REMOVED'
export type CategoryKind = 'IDEAS' | 'DISCUSSION'

export interface ForumAuthor {
  name: string | null
  team: boolean
}

export interface ForumCategory {
  slug: string
  name: string
  description: string
  kind: CategoryKind
  threadCount: number
  lastActivityAt: string | null
}

export interface ForumCategoryRef {
  slug: string
  name: string
  kind: CategoryKind
}

export interface ForumThreadSummary {
  id: number
  slug: string
  categorySlug: string
  title: string
  author: ForumAuthor
  state: PostState
  createdAt: string
  lastActivityAt: string
  replyCount: number
  voteCount: number
  ideaStatus: string | null
  pinned: boolean
  locked: boolean
}

export interface LinkedRoadmapItem {
  key: string
  title: string
  status: string
}

export interface ForumThreadDetail {
  id: number
  slug: string
  category: ForumCategoryRef
  title: string | null
  body: string | null
  author: ForumAuthor
  state: PostState
  createdAt: string
  editedAt: string | null
  lastActivityAt: string
  replyCount: number
  voteCount: number
  ideaStatus: string | null
  roadmapItem: LinkedRoadmapItem | null
  pinned: boolean
  locked: boolean
  mine: boolean
  moderationReason: string | null
}

/** What a post shows, the opening post's and a reply's alike. */
export interface PostFields {
  author: ForumAuthor
  body: string | null
  state: PostState
  createdAt: string
  editedAt: string | null
  mine: boolean
  moderationReason: string | null
}

export interface ForumReply extends PostFields {
  id: number
}

export function postFields(post: PostFields): PostFields {
  const { author, body, state, createdAt, editedAt, mine, moderationReason } = post
  return { author, body, state, createdAt, editedAt, mine, moderationReason }
}

export interface ForumViewer {
  canReply: boolean
  cannotReplyReason: string | null
  canVote: boolean
  voted: boolean
}

export interface ForumThread {
  thread: ForumThreadDetail
  replies: ForumReply[]
  page: number
  size: number
  total: number
  viewer: ForumViewer | null
}

export interface ForumOverview {
  categories: ForumCategory[]
  latest: ForumThreadSummary[]
}

export interface ForumThreadPage {
  category: ForumCategory
  threads: ForumThreadSummary[]
  sort: string
  page: number
  size: number
  total: number
}

export interface ForumMe {
  username: string
  team: boolean
  canWrite: boolean
  reason: string | null
  blockedUntil: string | null
  hasPosted: boolean
}

export interface ForumVote {
  voteCount: number
  voted: boolean
}

/** A failure's text: the error's message, else the caller's fallback. */
export function errorText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback
}
