// A stand-in for the desktop shell's bridge: records every call and answers from per-command handlers.

export interface Call {
  cmd: string
  args: Record<string, unknown>
}

type Handler = (args: Record<string, unknown>, shell: FakeShell) => unknown

export interface FakeShell {
  calls: Call[]
  handlers: Record<string, Handler>
  /** Answers with the handler's value; a thrown text rejects the way WebKit does. */
  on(cmd: string, handler: Handler): void
  /** Leaves the call pending; the returned functions settle it. */
  defer(cmd: string): { resolve: (v?: unknown) => void; reject: (v: unknown) => void; calls: number }[]
  sendChannel(id: number, message: unknown): void
  emit(name: string, payload?: unknown): void
  callsOf(cmd: string): Call[]
  uninstall(): void
}

// WebKit rejects with an Error that carries the reply's message.
const asWebKitError = (e: unknown) => (typeof e === 'string' ? new Error(e) : e)

export function installFakeShell(): FakeShell {
  const deferred: Record<string, { resolve: (v?: unknown) => void; reject: (v: unknown) => void; calls: number }[]> = {}
  const shell: FakeShell = {
    calls: [],
    handlers: {},
    on(cmd, handler) {
      shell.handlers[cmd] = handler
    },
    defer(cmd) {
      deferred[cmd] = deferred[cmd] ?? []
      shell.handlers[cmd] = () =>
        new Promise((resolve, reject) => {
          deferred[cmd].push({ resolve, reject, calls: deferred[cmd].length + 1 })
        })
      return deferred[cmd]
    },
    sendChannel(id, message) {
      window.__kestrumChannelMessage?.(id, message)
    },
    emit(name, payload = {}) {
      window.__kestrumEvent?.(name, payload)
    },
    callsOf(cmd) {
      return shell.calls.filter((c) => c.cmd === cmd)
    },
    uninstall() {
      delete (window as { webkit?: unknown }).webkit
    },
  }
  ;(window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      kestrum: {
        postMessage(message: { cmd: string; args: Record<string, unknown> }) {
          // The wire carries JSON both ways: the native side reads a copy and answers with JSON text.
          const args = JSON.parse(JSON.stringify(message.args)) as Record<string, unknown>
          shell.calls.push({ cmd: message.cmd, args })
          const handler = shell.handlers[message.cmd]
          if (!handler) return Promise.reject(asWebKitError(`Command ${message.cmd} not found`))
          try {
            return Promise.resolve(handler(args, shell)).then(
              (v) => JSON.stringify(v === undefined ? null : v),
              (e) => Promise.reject(asWebKitError(e)),
            )
          } catch (e) {
            return Promise.reject(asWebKitError(e))
          }
        },
      },
    },
  }
  return shell
}

export const flush = () => new Promise((r) => setTimeout(r, 0))

export async function settle(times = 5) {
  for (let i = 0; i < times; i++) await flush()
}
