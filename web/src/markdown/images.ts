// Team content's images are loaded before they are shown: a small file can hold an image of 20,000 x
// 20,000 pixels, which WebKit decodes into 1.6 GB as soon as it paints it and keeps. The sanitiser moves
// each image's address aside; here an image outside the document (which WebKit does not decode) tells
// the natural size, and only an image within the limit gets its address back. A larger one, or one that
// does not load, is replaced by its alternative text.

/** The attribute that holds an image's address until its size is known. */
export const pendingImageAttribute = 'data-pending-src'
/** Natural pixels a side an image may have: 4,096 x 4,096 decodes into 64 MiB. */
export const maxImageSide = 4096

function replaceByText(img: HTMLImageElement) {
  const alt = img.getAttribute('alt') ?? ''
  img.replaceWith(document.createTextNode(alt))
}

/** Loads each pending image below `root` and shows it, or its alternative text. */
export function showPendingImages(root: Element) {
  for (const img of root.querySelectorAll<HTMLImageElement>(`img[${pendingImageAttribute}]`)) {
    const src = img.getAttribute(pendingImageAttribute) ?? ''
    img.removeAttribute(pendingImageAttribute)
    const probe = new Image()
    probe.onload = () => {
      if (probe.naturalWidth <= maxImageSide && probe.naturalHeight <= maxImageSide) img.setAttribute('src', src)
      else replaceByText(img)
    }
    probe.onerror = () => replaceByText(img)
    probe.src = src
  }
}
