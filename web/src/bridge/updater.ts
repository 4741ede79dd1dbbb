// The shell's self-updater (see docs/bridge.md): the check, and download and install with events.
import { Channel, invoke } from './index'

/** An available update, as the shell's check answers it. */
export interface Update {
  version: string
  currentVersion: string
  /** Release notes (Markdown); may be empty or absent. */
  body?: string | null
  date?: string | null
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

export const updater = {
  /** The newer version the update endpoint announces, or null. */
  check: () => invoke<Update | null>('shell:updater.check'),
  /** Downloads, verifies and installs the update of the last check; events arrive in order. */
  downloadAndInstall: (onEvent: (event: DownloadEvent) => void) => {
    const channel = new Channel<DownloadEvent>()
    channel.onmessage = onEvent
    return invoke<null>('shell:updater.download_and_install', { onEvent: channel })
  },
}
