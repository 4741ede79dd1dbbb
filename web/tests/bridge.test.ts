import { afterEach, describe, expect, it } from 'vitest'
import { Channel, invoke } from '../src/bridge'

// The shell's side of the wire: answers are JSON text, failures an Error with the bare message.
function installShell(answer: (cmd: string) => Promise<unknown>) {
  ;(window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: { kestrum: { postMessage: (m: { cmd: string }) => answer(m.cmd) } },
  }
}

afterEach(() => {
  delete (window as { webkit?: unknown }).webkit
})

describe('bridge invoke', () => {
  it('parses the JSON text of the answer and keeps the keys in their order', async () => {
    installShell(async () => '[{"server":"s","gameId":7,"platform":"p","versionSlug":"a","versionName":"b","path":"/x"}]')
    const answer = await invoke<Record<string, unknown>[]>('api_get_installed_versions')
    expect(Object.keys(answer[0])).toEqual(['server', 'gameId', 'platform', 'versionSlug', 'versionName', 'path'])
    expect(answer[0].gameId).toBe(7)
  })

  it.each([
    ['null', null],
    ['"text"', 'text'],
    ['false', false],
  ])('answers %s as its value', async (text, value) => {
    installShell(async () => text)
    expect(await invoke('x')).toEqual(value)
  })

  it('rejects with the bare message and closes the call channels', async () => {
    installShell(async () => {
      throw new Error('Command x not found')
    })
    const channel = new Channel<number>()
    channel.onmessage = () => {}
    await expect(invoke('x', { onProgress: channel })).rejects.toBe('Command x not found')
    expect(channel.onmessage).toBeNull()
  })
})
