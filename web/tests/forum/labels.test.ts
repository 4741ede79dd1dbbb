import { describe, expect, it } from 'vitest'
import { forumThreadPath } from '../../src/forum/labels'

describe('forumThreadPath', () => {
  it.each([
    [{ id: 42, slug: '' }, '/spiele/ember/forum/t/42'],
    [{ id: 7, slug: 'hallo-welt' }, '/spiele/ember/forum/t/7-hallo-welt'],
    // A slug never leaves its segment nor starts a query or fragment.
    [{ id: 7, slug: 'a/../../../../konto/loeschen?x=1#' }, '/spiele/ember/forum/t/7-a%2F..%2F..%2F..%2F..%2Fkonto%2Floeschen%3Fx%3D1%23'],
  ])('%j', (thread, path) => expect(forumThreadPath('ember', thread)).toBe(path))

  it('encodes the game slug too', () => {
    expect(forumThreadPath('../konto', { id: 1, slug: '' })).toBe('/spiele/..%2Fkonto/forum/t/1')
  })
})
