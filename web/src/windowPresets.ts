import { shellWindow, type Monitor } from './bridge'

export type ViewName = 'login' | 'library'

export const windowPresets: Record<ViewName, { width: number; height: number; minWidth: number; minHeight: number }> = {
  login: { width: 960, height: 720, minWidth: 800, minHeight: 600 },
  library: { width: 1440, height: 900, minWidth: 1024, minHeight: 640 },
}

/** The preset capped to 90 % of the monitor's work area (logical pixels); uncapped without a monitor. */
export function cappedPreset(view: ViewName, monitor: Monitor | null) {
  const p = windowPresets[view]
  let capW = Infinity
  let capH = Infinity
  if (monitor) {
    capW = (monitor.workArea.width / monitor.scaleFactor) * 0.9
    capH = (monitor.workArea.height / monitor.scaleFactor) * 0.9
  }
  return {
    min: { width: Math.min(p.minWidth, capW), height: Math.min(p.minHeight, capH) },
    size: { width: Math.min(p.width, capW), height: Math.min(p.height, capH) },
  }
}

export async function applyWindowPreset(view: ViewName): Promise<void> {
  const monitor = await shellWindow.currentMonitor()
  const { min, size } = cappedPreset(view, monitor)
  await shellWindow.setMinSize(min)
  await shellWindow.setSize(size)
  await shellWindow.center()
}
