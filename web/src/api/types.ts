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

// Records of later features travel through unchanged; the components that show them type them.
export type Record_ = Record<string, unknown>
