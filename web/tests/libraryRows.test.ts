import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { toGameView } from '../src/api/launcher'
import { coverCrop } from '../src/game/heroBackdrop'
import LibraryHome from '../src/library/LibraryHome.vue'
import { gridColumns, overscanRows, visibleRange } from '../src/library/useVisibleRows'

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

describe('gridColumns', () => {
  it.each([
    ['exactly five columns of 180 with 24 between', 996, 5],
    ['one pixel short of five', 995, 4],
    ['narrower than one column still shows one', 100, 1],
    ['not laid out yet', 0, 1],
  ])('%s', (_name, width, want) => {
    expect(gridColumns(width, 180, 24)).toBe(want)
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

describe('home grid', () => {
  it('renders only the first rows of a long library and stands in for the rest', () => {
    const games = Array.from({ length: 500 }, (_, i) =>
      toGameView({ id: i + 1, name: `Game ${i + 1}`, slug: `game-${i + 1}`, publicPage: false }),
    )
    const w = mount(LibraryHome, {
      props: {
        games,
        loading: false,
        loadError: null,
        unreadByGame: new Map(),
        redeem: { code: '', busy: false, success: null, error: null },
      },
    })
    const cards = w.findAll('.game-card')
    expect(cards.length).toBeGreaterThan(0)
    expect(cards.length).toBeLessThan(50)
    expect(cards[0].find('.card-name').text()).toBe('Game 1')
    expect(parseFloat((w.find('.grid').element as HTMLElement).style.paddingBottom)).toBeGreaterThan(10000)
    w.unmount()
  })
})
