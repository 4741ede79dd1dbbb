// The page's one service object: every core command goes through here.
import { Channel, invoke } from '../bridge'
import type {
  GameResponse,
  GameVersion,
  GameView,
  InstallProgress,
  InstallProgressUpdate,
  InstalledVersion,
  ManifestEntry,
  ManifestSummary,
  FeedbackMessage,
  MyFeedback,
  MyFeedbackDetail,
  NewsPage,
  NewsPost,
  NotificationPage,
  Poll,
  Roadmap,
  ReportTarget,
  SignedInUser,
  UpdateContext,
  ForumMe,
  ForumOverview,
  ForumReply,
  ForumThread,
  ForumThreadDetail,
  ForumThreadPage,
  ForumVote,
} from './types'

export const sessionExpiredMessage = 'Sitzung abgelaufen. Bitte melde dich erneut an.'

const userKey = 'kestrum_user'

function storage(): Storage | null {
  try {
    return typeof window !== 'undefined' && window.localStorage ? window.localStorage : null
  } catch {
    return null
  }
}

function isSignedInUser(value: unknown): value is SignedInUser {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false
  const v = value as Record<string, unknown>
  return typeof v.id === 'string' && typeof v.username === 'string' && typeof v.email === 'string'
}

export function readStoredUser(): SignedInUser | null {
  const s = storage()
  if (!s) return null
  try {
    const text = s.getItem(userKey)
    if (!text) return null
    const parsed: unknown = JSON.parse(text)
    // A stored value of another shape (an old or tampered entry) counts as nobody signed in.
    if (!isSignedInUser(parsed)) throw new Error('stored user has the wrong shape')
    return { id: parsed.id, username: parsed.username, email: parsed.email }
  } catch (error) {
    console.error('Failed to restore stored user:', error)
    return null
  }
}

export function writeStoredUser(user: SignedInUser | null): void {
  const s = storage()
  if (!s) return
  try {
    if (user === null) s.removeItem(userKey)
    else s.setItem(userKey, JSON.stringify({ id: user.id, username: user.username, email: user.email }))
  } catch (error) {
    console.error('Failed to persist user data:', error)
  }
}

export function toGameView(game: GameResponse, installed?: InstalledVersion): GameView {
  const cover = game.cover ?? undefined
  return {
    ...game,
    title: game.name,
    coverImage: cover,
    backgroundImage: cover,
    version: installed?.versionName,
    size: 'Unbekannt',
    totalSizeBytes: undefined,
    isInstalled: installed !== undefined,
    installedVersion: installed,
    isDownloading: false,
    hasUpdate: false,
    downloadedBytes: undefined,
  }
}

export function progressUpdate(p: InstallProgress): InstallProgressUpdate {
  // Multiplying first keeps an exact half exact, so it rounds up.
  const percentage = p.totalBytes === 0 ? 100 : Math.round((p.downloadedBytes * 100) / p.totalBytes)
  return { percentage, downloadedBytes: p.downloadedBytes, totalBytes: p.totalBytes }
}

function isEmpty(value: unknown): boolean {
  return value === '' || value === null || value === undefined
}

function failure(rejection: unknown, fallback: string): Error {
  return new Error(isEmpty(rejection) ? fallback : String(rejection))
}

function trimmedOrNull(text: string | null | undefined): string | null {
  const t = (text ?? '').trim()
  return t === '' ? null : t
}

export function createLauncherApi() {
  let currentUser: SignedInUser | null = readStoredUser()
  let onExpired: (() => unknown) | null = null
  let websiteCache: Promise<string> | null = null

  async function invokeWithSession<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    try {
      return await invoke<T>(cmd, args)
    } catch (rejection) {
      if (rejection === sessionExpiredMessage && onExpired) void onExpired()
      throw rejection
    }
  }

  async function orFallback<T>(answer: Promise<T>, fallback: string): Promise<T> {
    try {
      return await answer
    } catch (rejection) {
      throw failure(rejection, fallback)
    }
  }

  // A command whose refusal may be the session-expired text, and one that never signs the player in.
  const session = <T>(cmd: string, args: Record<string, unknown>, fallback: string) =>
    orFallback(invokeWithSession<T>(cmd, args), fallback)
  const plain = <T>(cmd: string, args: Record<string, unknown>, fallback: string) =>
    orFallback(invoke<T>(cmd, args), fallback)

  const api = {
    invokeWithSession,

    async login(): Promise<SignedInUser> {
      try {
        await invoke('api_login_browser')
        const [email, username] = await invoke<[string, string]>('api_get_current_user')
        const user: SignedInUser = { id: '1', username, email }
        currentUser = user
        writeStoredUser(user)
        return user
      } catch (rejection) {
        throw failure(rejection, 'Anmeldung fehlgeschlagen')
      }
    },

    async logout(): Promise<void> {
      try {
        await invoke('api_logout')
        currentUser = null
        writeStoredUser(null)
      } catch (error) {
        console.error('Logout failed:', error)
      }
    },

    onSessionExpired(callback: () => unknown): void {
      onExpired = callback
    },

    getCurrentUser(): SignedInUser | null {
      return currentUser
    },

    async checkSession(): Promise<boolean> {
      try {
        await invoke('api_check_session')
        return true
      } catch (rejection) {
        if (rejection === sessionExpiredMessage) {
          console.warn('Session expired, logging out:', rejection)
          currentUser = null
          writeStoredUser(null)
          return false
        }
        console.warn('Session validation failed, keeping session:', rejection)
        return true
      }
    },

    restoreStoredUser(): SignedInUser | null {
      if (currentUser) return currentUser
      currentUser = readStoredUser()
      return currentUser
    },

    async getGames(): Promise<GameView[]> {
      try {
        const [games, installed] = await Promise.all([
          invokeWithSession<GameResponse[]>('api_get_games'),
          invoke<InstalledVersion[]>('api_get_installed_versions'),
        ])
        return games.map((g) => toGameView(g, installed.find((i) => i.gameId === g.id)))
      } catch (rejection) {
        throw failure(rejection, 'Fehler beim Laden der Spiele')
      }
    },

    getGameVersions: (channel?: string | null) =>
      session<GameVersion[]>(
        'api_get_game_versions',
        { channel: channel ?? null },
        'Fehler beim Laden der Spielversionen',
      ),

    getUpdateContext: () => invoke<UpdateContext>('app_update_context'),

    getVersionHistory: (gameId: number, channel?: string | null) =>
      session<GameVersion[]>(
        'api_get_version_history',
        { gameId, channel: channel ?? null },
        'Fehler beim Laden des Update-Verlaufs',
      ),

    getAvailableChannels: () =>
      session<string[]>('api_get_available_channels', {}, 'Fehler beim Laden der Channels'),

    async getManifest(versionSlug: string): Promise<ManifestSummary> {
      const entries = await session<ManifestEntry[]>(
        'api_get_manifest',
        { versionSlug },
        'Fehler beim Laden des Manifests',
      )
      return { entries, totalSize: entries.reduce((sum, e) => sum + e.size, 0) }
    },

    async setDownloadDirectory(path: string): Promise<void> {
      await plain('api_set_download_dir', { path }, 'Download-Verzeichnis konnte nicht gespeichert werden')
    },

    getDownloadDirectory: () =>
      plain<string>('api_get_download_dir', {}, 'Download-Verzeichnis konnte nicht geladen werden'),

    async installGame(
      gameId: number,
      version: GameVersion,
      onProgress?: (update: InstallProgressUpdate) => void,
    ): Promise<void> {
      const channel = new Channel<InstallProgress>()
      channel.onmessage = (message) => {
        if (onProgress) onProgress(progressUpdate(message))
      }
      await session(
        'api_install_version',
        { gameId, versionSlug: version.slug, versionName: version.name, onProgress: channel },
        'Fehler beim Installieren des Spiels',
      )
    },

    async launchGame(gameId: number): Promise<void> {
      await session('api_launch_game', { gameId }, 'Fehler beim Starten des Spiels')
    },

    async unlockGame(code: string): Promise<GameView> {
      const game = await session<GameResponse>('api_unlock_game', { code }, 'Fehler beim Einlösen des Codes')
      return toGameView(game)
    },

    listMyFeedback: () =>
      session<MyFeedback[]>('api_list_my_feedback', {}, 'Feedback konnte nicht geladen werden'),

    getMyFeedback: (feedbackId: number) =>
      session<MyFeedbackDetail>('api_get_my_feedback', { feedbackId }, 'Feedback konnte nicht geladen werden'),

    sendFeedback: (gameId: number, text: string) =>
      session<number>('api_send_feedback', { gameId, text }, 'Feedback konnte nicht gesendet werden'),

    answerFeedback: (feedbackId: number, body: string) =>
      session<FeedbackMessage>('api_answer_feedback', { feedbackId, body }, 'Antwort konnte nicht gesendet werden'),

    async markFeedbackRead(feedbackId: number): Promise<void> {
      await session(
        'api_mark_feedback_read',
        { feedbackId },
        'Feedback konnte nicht als gelesen markiert werden',
      )
    },

    getNotifications: (page: number, size: number) =>
      session<NotificationPage>(
        'api_get_notifications',
        { page, size },
        'Benachrichtigungen konnten nicht geladen werden',
      ),

    countUnreadNotifications: () =>
      session<number>(
        'api_count_unread_notifications',
        {},
        'Benachrichtigungen konnten nicht geladen werden',
      ),

    async markNotificationRead(notificationId: number): Promise<void> {
      await session(
        'api_mark_notification_read',
        { notificationId },
        'Benachrichtigung konnte nicht als gelesen markiert werden',
      )
    },

    async markNotificationsRead(gameId: number | null = null, kinds: string[] = []): Promise<void> {
      await session(
        'api_mark_notifications_read',
        { gameId, kinds },
        'Benachrichtigungen konnten nicht als gelesen markiert werden',
      )
    },

    getPolls: (gameId: number) =>
      session<Poll[]>('api_get_polls', { gameId }, 'Umfragen konnten nicht geladen werden'),

    answerPoll: (gameId: number, pollKey: string, options: string[], comment?: string | null) =>
      session<Poll>(
        'api_answer_poll',
        { gameId, pollKey, options, comment: trimmedOrNull(comment) },
        'Antwort konnte nicht gesendet werden',
      ),

    async dismissPoll(gameId: number, pollKey: string): Promise<void> {
      await session('api_dismiss_poll', { gameId, pollKey }, 'Umfrage konnte nicht ausgeblendet werden')
    },

    getGameNews: (gameSlug: string, page: number, size: number) =>
      plain<NewsPage>(
        'api_get_game_news',
        { gameSlug, page, size },
        'Neuigkeiten konnten nicht geladen werden',
      ),

    getNewsPost: (gameSlug: string, postSlug: string) =>
      plain<NewsPost>('api_get_news_post', { gameSlug, postSlug }, 'Beitrag konnte nicht geladen werden'),

    getRoadmap: (gameSlug: string) =>
      plain<Roadmap>('api_get_roadmap', { gameSlug }, 'Roadmap konnte nicht geladen werden'),

    getForum: (gameSlug: string) =>
      plain<ForumOverview>('api_get_forum', { gameSlug }, 'Forum konnte nicht geladen werden'),

    getForumCategory: (gameSlug: string, category: string, sort: string, page: number, size: number) =>
      plain<ForumThreadPage>(
        'api_get_forum_category',
        { gameSlug, category, sort, page, size },
        'Themen konnten nicht geladen werden',
      ),

    getForumThread: (gameSlug: string, threadId: number, page: number) =>
      session<ForumThread>(
        'api_get_forum_thread',
        { gameSlug, threadId, page },
        'Thema konnte nicht geladen werden',
      ),

    getForumMe: (gameSlug: string) =>
      session<ForumMe>('api_get_forum_me', { gameSlug }, 'Forum konnte nicht geladen werden'),

    createForumThread: (gameSlug: string, category: string, title: string, body: string) =>
      session<ForumThreadDetail>(
        'api_create_forum_thread',
        { gameSlug, category, title, body },
        'Thema konnte nicht veröffentlicht werden',
      ),

    updateForumThread: (gameSlug: string, threadId: number, title: string, body: string) =>
      session<ForumThreadDetail>(
        'api_update_forum_thread',
        { gameSlug, threadId, title, body },
        'Thema konnte nicht gespeichert werden',
      ),

    async deleteForumThread(gameSlug: string, threadId: number): Promise<void> {
      await session('api_delete_forum_thread', { gameSlug, threadId }, 'Thema konnte nicht gelöscht werden')
    },

    replyToForumThread: (gameSlug: string, threadId: number, body: string) =>
      session<ForumReply>(
        'api_reply_to_forum_thread',
        { gameSlug, threadId, body },
        'Antwort konnte nicht gesendet werden',
      ),

    updateForumReply: (gameSlug: string, threadId: number, replyId: number, body: string) =>
      session<ForumReply>(
        'api_update_forum_reply',
        { gameSlug, threadId, replyId, body },
        'Antwort konnte nicht gespeichert werden',
      ),

    async deleteForumReply(gameSlug: string, threadId: number, replyId: number): Promise<void> {
      await session(
        'api_delete_forum_reply',
        { gameSlug, threadId, replyId },
        'Antwort konnte nicht gelöscht werden',
      )
    },

    voteOnIdea: (gameSlug: string, threadId: number, voted: boolean) =>
      session<ForumVote>(
        'api_vote_on_idea',
        { gameSlug, threadId, voted },
        'Stimme konnte nicht gezählt werden',
      ),

    async reportForumPost(
      gameSlug: string,
      target: ReportTarget,
      reason: string,
      comment?: string | null,
    ): Promise<void> {
      await session(
        'api_report_forum_post',
        {
          gameSlug,
          threadId: 'threadId' in target ? target.threadId : null,
          replyId: 'replyId' in target ? target.replyId : null,
          reason,
          comment: trimmedOrNull(comment),
        },
        'Meldung konnte nicht gesendet werden',
      )
    },

    async websiteUrl(path: string): Promise<string> {
      const base = await invoke<string>('app_website_url')
      return base + path
    },

    serverUrl(): Promise<string> {
      if (websiteCache) return websiteCache
      websiteCache = invoke<string>('app_website_url').catch((rejection) => {
        websiteCache = null
        throw rejection
      })
      return websiteCache
    },
  }
  return api
}

export type LauncherApiType = ReturnType<typeof createLauncherApi>

export const LauncherApi = createLauncherApi()

export const invokeWithSession = LauncherApi.invokeWithSession
