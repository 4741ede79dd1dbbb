import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'

const read = (p: string) => readFileSync(resolve(__dirname, '..', p), 'utf8')

describe('logo', () => {
  it('the icon file and the hashed asset are the same drawing', () => {
    expect(read('public/kestrum.svg')).toBe(read('src/assets/kestrum.svg'))
  })

  it('is a 1024 x 1024 drawing of sixteen paths in the brand colours', () => {
    const svg = new DOMParser().parseFromString(read('src/assets/kestrum.svg'), 'image/svg+xml').documentElement
    expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual(['1024', '1024'])
    const fills = [...svg.querySelectorAll('path')].map((p) => p.getAttribute('fill'))
    expect(fills).toHaveLength(16)
    expect(new Set(fills)).toEqual(new Set(['#4747C0', '#F7F7F8', '#112A4B', '#122A4B', '#FE9A17']))
    expect(svg.querySelector('script, foreignObject, image')).toBeNull()
  })
})

describe('page document', () => {
  it('declares the icon, the viewport and the mount point', () => {
    const doc = new DOMParser().parseFromString(read('index.html'), 'text/html')
    expect(doc.documentElement.lang).toBe('en')
    expect(doc.querySelector('meta[charset]')?.getAttribute('charset')).toBe('UTF-8')
    expect(doc.querySelector('link[rel="icon"]')?.getAttribute('href')).toBe('/kestrum.svg')
    expect(doc.querySelector('link[rel="icon"]')?.getAttribute('type')).toBe('image/svg+xml')
    expect(doc.querySelector('meta[name="viewport"]')?.getAttribute('content')).toBe('width=device-width, initial-scale=1.0')
    expect(doc.body.querySelectorAll('*:not(script)')).toHaveLength(1)
    expect(doc.getElementById('app')?.childNodes).toHaveLength(0)
  })
})
