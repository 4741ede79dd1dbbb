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

export interface MyFeedback {
  id: number
  gameId: number
  unreadReplies: number
  [key: string]: unknown
}

export interface Notification {
  id: number
  gameId: number | null
  kind: string
  subjectId?: number | null
  subjectKey?: string | null
  [key: string]: unknown
}

export type ReportTarget = { threadId: number } | { replyId: number }

// Records of later features travel through unchanged; the components that show them type them.
export type Record_ = Record<string, unknown>
