// Opens a page of the platform's website in the system browser; a failure is not shown.
import { opener } from '../bridge'
import { LauncherApi } from './launcher'

/** A website path from fixed parts and segments of the service's own texts (slugs), each encoded. */
export function websitePath(strings: TemplateStringsArray, ...segments: string[]): string {
  return strings.reduce((path, part, i) => path + part + (i < segments.length ? encodeURIComponent(segments[i]) : ''), '')
}

export function openWebsite(path: string): void {
  LauncherApi.websiteUrl(path)
    .then((url) => opener.openUrl(url))
    .catch(() => {})
}
