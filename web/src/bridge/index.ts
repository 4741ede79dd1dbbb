// The page's only way to the native side (see docs/bridge.md).

type Json = null | boolean | number | string | Json[] | { [key: string]: Json }

interface KestrumHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { kestrum?: KestrumHandler } }
    __kestrumChannelMessage?: (id: number, message: unknown) => void
    __kestrumEvent?: (name: string, payload: unknown) => void
  }
}

export const notInShellMessage = 'Nur in der Desktop-App verfügbar'

function handler(): KestrumHandler | undefined {
  return typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.kestrum
}

/** Whether the page runs inside the desktop shell. */
export function isInShell(): boolean {
  return handler() !== undefined
}

const channels = new Map<number, Channel<unknown>>()
let nextChannelId = 1

const deliverChannelMessage = (id: number, message: unknown) => {
  const channel = channels.get(id)
  if (channel) channel.onmessage?.(message)
}

function ensureChannelHook(): void {
  if (typeof window !== 'undefined') window.__kestrumChannelMessage = deliverChannelMessage
}

/** A per-call message channel, passed as one argument value of a command. */
export class Channel<T> {
  readonly id: number
  onmessage: ((message: T) => void) | null = null

  constructor() {
    ensureChannelHook()
    this.id = nextChannelId++
    channels.set(this.id, this as Channel<unknown>)
  }

  close(): void {
    channels.delete(this.id)
    this.onmessage = null
  }

  toJSON(): { __kestrumChannel: number } {
    return { __kestrumChannel: this.id }
  }
}

/**
 * Calls a core command or a shell operation. Resolves with the answer's JSON value (parsed from
 * the JSON text the shell answers with) and rejects
 * with the bare message string. Channels among the arguments are closed once the call settles,
 * so a message after the answer never reaches the page.
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const h = handler()
  const used = Object.values(args).filter((v): v is Channel<unknown> => v instanceof Channel)
  try {
    if (!h) throw notInShellMessage
    const wire: Record<string, unknown> = {}
    for (const [key, value] of Object.entries(args)) {
      wire[key] = value instanceof Channel ? value.toJSON() : value
    }
    let text: unknown
    try {
      text = await h.postMessage({ cmd, args: wire })
    } catch (e) {
      // WebKit rejects a reply with an Error carrying our text; the page compares bare strings.
      throw e instanceof Error ? e.message : e
    }
    // The answer comes as JSON text, so records keep the order of their keys.
    return JSON.parse(text as string) as T
  } finally {
    for (const channel of used) channel.close()
  }
}

type EventHandler = (payload: unknown) => void
const eventHandlers = new Map<string, Set<EventHandler>>()

const deliverEvent = (name: string, payload: unknown) => {
  for (const fn of [...(eventHandlers.get(name) ?? [])]) fn(payload)
}

function ensureEventHook(): void {
  if (typeof window !== 'undefined') window.__kestrumEvent = deliverEvent
}

/** Listens for a window event of the shell; returns the function that ends the subscription. */
export function listen(name: 'close-requested' | 'focus-changed', fn: EventHandler): () => void {
  ensureEventHook()
  let set = eventHandlers.get(name)
  if (!set) eventHandlers.set(name, (set = new Set()))
  set.add(fn)
  return () => {
    set!.delete(fn)
  }
}

export interface Size {
  width: number
  height: number
}

export interface Monitor {
  name: string | null
  size: Size
  /** The part of the monitor not taken by panels, in physical pixels. */
  workArea: Size
  position: { x: number; y: number }
  scaleFactor: number
}

export const appInfo = {
  version: () => invoke<string>('shell:app.version'),
  name: () => invoke<string>('shell:app.name'),
}

export const shellWindow = {
  minimize: () => invoke<null>('shell:window.minimize'),
  toggleMaximize: () => invoke<null>('shell:window.toggle_maximize'),
  isMaximized: () => invoke<boolean>('shell:window.is_maximized'),
  close: () => invoke<null>('shell:window.close'),
  hide: () => invoke<null>('shell:window.hide'),
  setSize: (size: Size) => invoke<null>('shell:window.set_size', { ...size }),
  setMinSize: (size: Size | null) => invoke<null>('shell:window.set_min_size', size ? { ...size } : {}),
  center: () => invoke<null>('shell:window.center'),
  setSkipTaskbar: (skip: boolean) => invoke<null>('shell:window.set_skip_taskbar', { skip }),
  startDragging: () => invoke<null>('shell:window.start_dragging'),
  currentMonitor: () => invoke<Monitor | null>('shell:window.current_monitor'),
  onCloseRequested: (fn: () => void) => listen('close-requested', () => fn()),
  onFocusChanged: (fn: (focused: boolean) => void) =>
    listen('focus-changed', (p) => fn(Boolean((p as { focused?: unknown } | null)?.focused))),
}

export interface MessageDialogOptions {
  title: string
  message: string
  kind?: 'info' | 'warning' | 'error'
  buttons?: [string, string]
}

export const dialog = {
  /** True when the first (OK) button was chosen. */
  message: (options: MessageDialogOptions) => invoke<boolean>('shell:dialog.message', { ...options }),
  /** The chosen folder, or null when cancelled. */
  openDirectory: (options: { title?: string; defaultPath?: string } = {}) =>
    invoke<string | null>('shell:dialog.open', { directory: true, ...options }),
}

export const opener = {
  openUrl: (url: string) => invoke<null>('shell:opener.open_url', { url }),
}

export const processOps = {
  restart: () => invoke<never>('shell:process.restart'),
}

/** The attribute that marks an element as a drag region of the window. */
export const dragRegionAttribute = 'data-kestrum-drag-region'

/**
 * A primary-button press directly on a marked element moves the window; a double click toggles
 * maximise. Presses on children that are not marked themselves (buttons) are left alone.
 */
export function installDragRegions(root: Document = document): () => void {
  const onMouseDown = (e: MouseEvent) => {
    const target = e.target as Element | null
    if (e.button !== 0 || !target || !target.hasAttribute?.(dragRegionAttribute)) return
    e.preventDefault()
    const op = e.detail === 2 ? shellWindow.toggleMaximize() : shellWindow.startDragging()
    op.catch(() => {})
  }
  root.addEventListener('mousedown', onMouseDown)
  return () => root.removeEventListener('mousedown', onMouseDown)
}

export type { Json }
