// Requests made for a view (a thread, a conversation, a game's pages): an answer that arrives after
// the view moved on is dropped, and of overlapping loads only the newest applies. An action (a vote,
// a save) belongs to the view, not to a load, so a reload in between keeps its answer. The view ends
// with the scope that made it (a component's setup): an unmounted view applies nothing.
import { getCurrentScope, onScopeDispose } from 'vue'
import { useGeneration } from './useGeneration'

export interface Handlers<T> {
  /** The answer, while it is still wanted. */
  answer?: (value: T) => unknown
  /** The failure (of the request or of `answer`), while still wanted. */
  error?: (error: unknown) => void
  /** The end of the request, while still wanted: where a loading or busy state ends. */
  finish?: () => void
}

export interface RequestScope {
  /** Whether answers in this scope still apply (for a request that loops over pages). */
  live(): boolean
  run<T>(request: (live: () => boolean) => Promise<T>, handlers?: Handlers<T>): Promise<void>
}

export interface ViewRequests {
  /** A load that replaces what the view shows: every older load's answer is dropped from now on. */
  load(): RequestScope
  /** Extends the newest load (a next page, a side load): dropped by a newer load too. */
  extend(): RequestScope
  /** A request of the view as it is shown (an action): dropped only once the view moved on. */
  view(): RequestScope
  /** The view moved on (another thread or game, a reset): every answer in flight is dropped. */
  moveOn(): void
}

function scope(live: () => boolean): RequestScope {
  return {
    live,
    async run<T>(request: (live: () => boolean) => Promise<T>, handlers: Handlers<T> = {}) {
      try {
        const value = await request(live)
        if (live()) await handlers.answer?.(value)
      } catch (error) {
        if (live()) handlers.error?.(error)
      } finally {
        if (live()) handlers.finish?.()
      }
    },
  }
}

export function useViewRequests(): ViewRequests {
  const shown = useGeneration()
  const loads = useGeneration()
  const within = (view: number, load?: number) => () =>
    shown.isCurrent(view) && (load === undefined || loads.isCurrent(load))
  const moveOn = () => {
    shown.invalidate()
    loads.invalidate()
  }
  if (getCurrentScope()) onScopeDispose(moveOn)
  return {
    load: () => scope(within(shown.current(), loads.begin())),
    extend: () => scope(within(shown.current(), loads.current())),
    view: () => scope(within(shown.current())),
    moveOn,
  }
}
