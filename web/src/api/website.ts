// Opens a page of the platform's website in the system browser; a failure is not shown.
import { opener } from '../bridge'
import { LauncherApi } from './launcher'

export function openWebsite(path: string): void {
  LauncherApi.websiteUrl(path)
    .then((url) => opener.openUrl(url))
    .catch(() => {})
}
