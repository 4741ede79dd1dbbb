// Property tests run from a fixed seed, so a run is repeatable and a failure can be replayed:
// fast-check names the seed and path of every failure. FC_SEED picks another seed, FC_RUNS sets
// the number of runs of every property (scripts/props.sh draws a seed and runs many).
import fc from 'fast-check'

const fixedSeed = 20240501

function envInteger(name: string): number | null {
  const raw = process.env[name]?.trim()
  if (!raw) return null
  const value = Number(raw)
  if (!Number.isSafeInteger(value)) throw new Error(`${name} must be an integer, got "${raw}"`)
  return value
}

export const propertySeed = envInteger('FC_SEED') ?? fixedSeed
const runsOverride = envInteger('FC_RUNS')
if (runsOverride !== null && runsOverride < 1) throw new Error('FC_RUNS must be at least 1')

fc.configureGlobal({ seed: propertySeed })

/**
 * A property's deadline: the fixed seed makes its work fixed, so a generous one; none when FC_RUNS
 * asks for a run of any length.
 */
export const propertyTimeout = runsOverride === null ? 300_000 : 0

/** The number of runs of a property: its own default, or FC_RUNS when set. */
export function runs(defaultRuns: number): number {
  return runsOverride ?? defaultRuns
}
