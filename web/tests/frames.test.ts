import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { afterFirstFrame, frameFallbackMs } from '../src/helpers/frames'

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame'] }))
afterEach(() => vi.useRealTimers())

describe('afterFirstFrame', () => {
  it.each([
    // Fake frames come every 16 ms; it resolves in the task after the first one.
    { page: 'draws frames', frames: true, pendingAt: 15, doneAt: 17 },
    // A hidden page gets no frames: what waits for one must still run.
    { page: 'gets no frames', frames: false, pendingAt: frameFallbackMs - 1, doneAt: frameFallbackMs },
  ])('a page that $page', async ({ frames, pendingAt, doneAt }) => {
    if (!frames) vi.spyOn(globalThis, 'requestAnimationFrame').mockImplementation(() => 0)
    let done = false
    void afterFirstFrame().then(() => (done = true))
    await vi.advanceTimersByTimeAsync(pendingAt)
    expect(done).toBe(false)
    await vi.advanceTimersByTimeAsync(doneAt - pendingAt)
    expect(done).toBe(true)
  })
})
