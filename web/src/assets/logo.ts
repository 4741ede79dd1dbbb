import logoUrl from './kestrum.svg'

export { logoUrl }
