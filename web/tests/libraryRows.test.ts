import { describe, expect, it } from 'vitest'
import { coverCrop } from '../src/game/heroBackdrop'
import { overscanRows, visibleRange } from '../src/library/useVisibleRows'

describe('visibleRange', () => {
  const o = overscanRows
  it.each([
    ['empty list', 0, 0, 600, { first: 0, last: 0 }],
    ['top of a long list', 500, 0, 620, { first: 0, last: 10 + o }],
    ['middle', 500, 6200, 620, { first: 100 - o, last: 110 + o }],
    ['past the end (overscroll)', 500, 1e6, 620, { first: 500, last: 500 }],
    ['short list shows all', 3, 0, 620, { first: 0, last: 3 }],
    ['negative scroll (bounce) counts as the top', 500, -50, 620, { first: 0, last: 10 + o }],
  ])('%s', (_name, count, top, height, want) => {
    expect(visibleRange(count, 62, top, height)).toEqual(want)
  })

  it('before layout it still renders a screenful', () => {
    const { first, last } = visibleRange(500, 62, 0, 0)
    expect(first).toBe(0)
    expect(last).toBeGreaterThanOrEqual(15)
  })
})

describe('coverCrop', () => {
  it.each([
    ['wider image: the sides are cut', { width: 2000, height: 500 }, { width: 1000, height: 500 }, { sx: 500, sy: 0, sw: 1000, sh: 500 }],
    ['taller image: top and bottom are cut', { width: 1000, height: 1000 }, { width: 1000, height: 500 }, { sx: 0, sy: 250, sw: 1000, sh: 500 }],
    ['same shape, smaller box', { width: 2128, height: 1088 }, { width: 1064, height: 544 }, { sx: 0, sy: 0, sw: 2128, sh: 1088 }],
    ['an image without size', { width: 0, height: 0 }, { width: 100, height: 50 }, { sx: 0, sy: 0, sw: 0, sh: 0 }],
  ])('%s', (_name, image, box, want) => {
    expect(coverCrop(image, box)).toEqual(want)
  })
})
