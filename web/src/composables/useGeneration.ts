// Loads that can overlap: each load takes a ticket, and only the newest load applies its answer,
// its error and the end of its loading state. Starting over (another game, a reset) also
// invalidates the tickets handed out so far.

export interface Generation {
  /** Starts a new load and returns its ticket; every older ticket stops being current. */
  begin(): number
  /** The ticket of the newest load, for work that extends it (a next page). */
  current(): number
  /** Whether an answer carrying this ticket may still be applied. */
  isCurrent(ticket: number): boolean
  /** Drops the answers of every load in flight. */
  invalidate(): void
}

export function useGeneration(): Generation {
  let newest = 0
  return {
    begin: () => ++newest,
    current: () => newest,
    isCurrent: (ticket) => ticket === newest,
    invalidate: () => {
      newest++
    },
  }
}

