// Small forum records for the page tests, every key present as the core writes them.
import type {
  ForumCategory,
  ForumMe,
  ForumReply,
  ForumThread,
  ForumThreadDetail,
  ForumThreadSummary,
} from '../../src/api/types'
import type { GameView } from '../../src/api/types'
import { toGameView } from '../../src/api/launcher'

export const game = (slug = 'ember', name = 'Ember'): GameView =>
  toGameView({ id: 1, name, slug, publicPage: true } as never)

export const category = (patch: Partial<ForumCategory> = {}): ForumCategory => ({
  slug: 'ideas',
  name: 'Ideen',
  description: 'Vorschläge',
  kind: 'IDEAS',
  threadCount: 2,
  lastActivityAt: null,
  ...patch,
})

export const summary = (id: number, patch: Partial<ForumThreadSummary> = {}): ForumThreadSummary => ({
  id,
  slug: 't-' + id,
  categorySlug: 'ideas',
  title: 'Thema ' + id,
  author: { name: 'mira', team: false },
  state: 'VISIBLE',
  createdAt: '2024-05-01T10:00:00+00:00',
  lastActivityAt: '2024-05-02T10:00:00+00:00',
  replyCount: 0,
  voteCount: 0,
  ideaStatus: null,
  pinned: false,
  locked: false,
  ...patch,
})

export const detail = (patch: Partial<ForumThreadDetail> = {}): ForumThreadDetail => ({
  id: 11,
  slug: 'mehr',
  category: { slug: 'ideas', name: 'Ideen', kind: 'IDEAS' },
  title: 'Mehr Speicherplätze',
  body: 'Drei sind zu wenig.',
  author: { name: 'mira', team: false },
  state: 'VISIBLE',
  createdAt: '2024-05-01T10:00:00+00:00',
  editedAt: null,
  lastActivityAt: '2024-05-02T10:00:00+00:00',
  replyCount: 0,
  voteCount: 3,
  ideaStatus: 'OPEN',
  roadmapItem: null,
  pinned: false,
  locked: false,
  mine: false,
  moderationReason: null,
  ...patch,
})

export const reply = (id: number, patch: Partial<ForumReply> = {}): ForumReply => ({
  id,
  author: { name: 'jonas', team: false },
  body: 'Antwort ' + id,
  state: 'VISIBLE',
  createdAt: '2024-05-01T11:00:00+00:00',
  editedAt: null,
  mine: false,
  moderationReason: null,
  ...patch,
})

export const me = (patch: Partial<ForumMe> = {}): ForumMe => ({
  username: 'tester',
  team: false,
  canWrite: true,
  reason: null,
  blockedUntil: null,
  hasPosted: true,
  ...patch,
})

/** A thread answer for one page of `replies` out of `total`, page size `size`. */
export const threadPage = (
  replies: ForumReply[],
  patch: Partial<ForumThread> = {},
  thread: Partial<ForumThreadDetail> = {},
): ForumThread => ({
  thread: detail({ replyCount: patch.total ?? replies.length, ...thread }),
  replies,
  page: 0,
  size: 50,
  total: replies.length,
  viewer: { canReply: true, cannotReplyReason: null, canVote: true, voted: false },
  ...patch,
})

/** Replies numbered from `first`, `count` of them. */
export const replies = (first: number, count: number): ForumReply[] =>
  Array.from({ length: count }, (_, i) => reply(first + i))
