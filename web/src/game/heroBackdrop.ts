// The hero's blurred backdrop, drawn once into a small canvas and scaled up by the browser: a strong
// blur over the full-size image costs a software-painted frame each time the page repaints, while
// the small blurred copy looks the same once stretched (the blur removes the detail it loses).

/** The copy is this fraction of the backdrop's size; the blur shrinks with it. */
export const backdropScale = 1 / 16
/** The blur radius of the look, in CSS pixels at full size. */
export const backdropBlurPx = 48

export interface Box {
  width: number
  height: number
}

/** The source rectangle that covers `box` with the image, centred (as `background-size: cover`). */
export function coverCrop(image: Box, box: Box): { sx: number; sy: number; sw: number; sh: number } {
  if (image.width <= 0 || image.height <= 0 || box.width <= 0 || box.height <= 0) {
    return { sx: 0, sy: 0, sw: Math.max(0, image.width), sh: Math.max(0, image.height) }
  }
  const scale = Math.max(box.width / image.width, box.height / image.height)
  const sw = box.width / scale
  const sh = box.height / scale
  return { sx: (image.width - sw) / 2, sy: (image.height - sh) / 2, sw, sh }
}

function canvasOf(width: number, height: number): HTMLCanvasElement {
  const c = document.createElement('canvas')
  c.width = width
  c.height = height
  return c
}

// Averages `taps` copies shifted along one axis (a box blur): copy i is laid over the mean of the
// earlier ones with weight 1/(i+1).
function boxBlur(src: HTMLCanvasElement, taps: number, horizontal: boolean): HTMLCanvasElement {
  const out = canvasOf(src.width, src.height)
  const ctx = out.getContext('2d')
  if (!ctx) return src
  const start = -Math.floor((taps - 1) / 2)
  for (let i = 0; i < taps; ++i) {
    ctx.globalAlpha = 1 / (i + 1)
    const d = start + i
    ctx.drawImage(src, horizontal ? d : 0, horizontal ? 0 : d)
  }
  return out
}

/** Draws the blurred copy of `image` for a backdrop of `box` CSS pixels into `target`. */
export function drawBackdrop(target: HTMLCanvasElement, image: HTMLImageElement, box: Box): void {
  const width = Math.max(4, Math.round(box.width * backdropScale))
  const height = Math.max(4, Math.round(box.height * backdropScale))
  const crop = coverCrop({ width: image.naturalWidth, height: image.naturalHeight }, box)
  // Halving steps keep the shrink smooth; one step from a large image to a tiny one would alias.
  let step: CanvasImageSource = image
  let sx = crop.sx, sy = crop.sy, sw = crop.sw, sh = crop.sh
  while (sw / 2 > width * 2 && sh / 2 > height * 2) {
    const half = canvasOf(Math.round(sw / 2), Math.round(sh / 2))
    const ctx = half.getContext('2d')
    if (!ctx) return
    ctx.imageSmoothingQuality = 'high'
    ctx.drawImage(step, sx, sy, sw, sh, 0, 0, half.width, half.height)
    step = half
    sx = 0
    sy = 0
    sw = half.width
    sh = half.height
  }
  let small = canvasOf(width, height)
  const ctx = small.getContext('2d')
  if (!ctx) return
  ctx.imageSmoothingQuality = 'high'
  ctx.drawImage(step, sx, sy, sw, sh, 0, 0, width, height)
  // Three box passes per axis approach a Gaussian of the blur's deviation at this scale.
  const sigma = backdropBlurPx * backdropScale
  const taps = Math.max(1, Math.round(Math.sqrt(4 * sigma * sigma + 1)))
  for (let pass = 0; pass < 3; ++pass) small = boxBlur(boxBlur(small, taps, true), taps, false)
  target.width = width
  target.height = height
  const out = target.getContext('2d')
  if (!out) return
  out.clearRect(0, 0, width, height)
  out.drawImage(small, 0, 0)
}

/** The decoded image at `url`, or null when it cannot be loaded here. */
export async function loadImage(url: string): Promise<HTMLImageElement | null> {
  if (typeof Image === 'undefined') return null
  const image = new Image()
  if (typeof image.decode !== 'function') return null
  image.decoding = 'async'
  image.src = url
  try {
    await image.decode()
    return image
  } catch {
    return null
  }
}
