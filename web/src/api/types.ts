// Records the page receives from the core (camelCase JSON) and the page's own working records.

export interface SignedInUser {
  id: string
  username: string
  email: string
}

export interface GameResponse {
  id: number
  name: string
  slug: string
  cover?: string | null
  tagline?: string | null
  description?: string | null
  publicPage?: boolean
}

export interface InstalledVersion {
  server?: string
  gameId: number
  platform?: string
  versionSlug: string
  versionName: string
  path?: string
}

export interface GameVersion {
  id?: number
  gameId: number
  name: string
  slug: string
  channel?: string
  [key: string]: unknown
}

export interface ManifestEntry {
  fileName: string
  hash: string
  size: number
}

export interface ManifestSummary {
  entries: ManifestEntry[]
  totalSize: number
}

export interface InstallProgress {
  downloadedBytes: number
  totalBytes: number
}

export interface InstallProgressUpdate extends InstallProgress {
  percentage: number
}

export interface UpdateContext {
  installKind: string
  gameRunning: boolean
}

export interface GameView extends GameResponse {
  title: string
  coverImage?: string
  backgroundImage?: string
  version?: string
  size: string
  totalSizeBytes?: number
  isInstalled: boolean
  installedVersion?: InstalledVersion
  isDownloading: boolean
  hasUpdate: boolean
  downloadedBytes?: number
  // Set by the library shell.
  activeChannel?: string
  currentVersion?: GameVersion
  downloadProgress?: number
  installError?: string
}

export type FeedbackStatus = 'NEW' | 'READ' | 'DONE'
export type FeedbackSource = 'GAME' | 'LAUNCHER' | 'WEB'

export interface MyFeedback {
  id: number
  gameId: number
  gameName?: string
  versionName?: string | null
  source?: FeedbackSource
  status?: FeedbackStatus
  createdAt?: string
  lastMessageAt?: string
  comment?: string | null
  hasBundle?: boolean
  messageCount?: number
  unreadReplies: number
}

export interface FeedbackMessage {
  id: number
  team: boolean
  authorName: string | null
  body: string
  createdAt: string
}

export interface MyFeedbackDetail {
  feedback: MyFeedback
  messages: FeedbackMessage[]
}

export interface Notification {
  id: number
  kind: string
  gameId: number | null
  gameSlug?: string
  gameName?: string
  text?: string
  subjectId?: number | null
  subjectKey?: string | null
  count?: number
  path?: string | null
  read?: boolean
  updatedAt?: string
}

export interface NotificationPage {
  entries: Notification[]
  unread: number
  page: number
  size: number
  total: number
}

export interface PollOption {
  key: string
  label: string
}

export interface PollOptionVotes extends PollOption {
  votes: number
}

export interface PollResults {
  participants: number
  options: PollOptionVotes[]
}

export interface Poll {
  key: string
  question: string
  description: string | null
  kind: 'SINGLE' | 'MULTIPLE'
  options: PollOption[]
  allowComment: boolean
  opensAt: string | null
  closesAt: string | null
  open: boolean
  trigger: string | null
  answered: boolean
  dismissed: boolean
  results: PollResults | null
  resultsVisibility: 'AFTER_ANSWER' | 'AFTER_CLOSE' | 'HIDDEN' | string
}

export interface NewsEntry {
  type: 'POST' | 'RELEASE'
  slug: string | null
  title: string | null
  summary: string | null
  versionName: string | null
  platforms: string[]
  releaseNotes: string | null
  date: string
}

export interface NewsPage {
  entries: NewsEntry[]
  page: number
  size: number
  total: number
}

export interface NewsPost {
  slug: string
  title: string
  summary: string
  body: string
  versionName: string | null
  platforms: string[]
  releaseNotes: string | null
  publishedAt: string
  updatedAt: string | null
}

export type RoadmapStatus = 'PLANNED' | 'IN_PROGRESS' | 'DONE' | 'DROPPED'

export interface LinkedIdea {
  threadId: number
  slug: string
  title: string
  voteCount: number
}

export interface RoadmapItem {
  key: string
  title: string
  description: string | null
  status: RoadmapStatus
  ideas: LinkedIdea[]
}

export interface RoadmapMilestone {
  key: string
  title: string
  target: string | null
  description: string | null
  status: RoadmapStatus
  versionName: string | null
  items: RoadmapItem[]
}

export interface Roadmap {
  milestones: RoadmapMilestone[]
  later: RoadmapItem[]
  updatedAt: string | null
}

export type ReportTarget = { threadId: number } | { replyId: number }

// The forum's records: every key present, absent values null.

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
