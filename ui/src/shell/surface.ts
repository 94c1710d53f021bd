// What the page sets up before it draws: the root element's attributes and
// which surface (panel or chooser) this page is.

import { inShell, shell, windowLabel } from './bridge';
import { glassActive } from './commands';
import { platformOf } from './format';

export type Surface = { kind: 'panel' } | { kind: 'chooser'; preview: boolean };

export function chooseSurface(preview: string | null, label: string, inside: boolean): Surface {
  if (preview === 'pick') return { kind: 'chooser', preview: true };
  if (inside && label === 'chooser') return { kind: 'chooser', preview: false };
  return { kind: 'panel' };
}

let os: 'mac' | 'win' = 'win';
export const pageOs = () => os;

// Sets the page attributes and answers the surface to draw. Translucency is
// asked of the shell without waiting; the page draws opaque until then.
export function preparePage(location: Location, root: HTMLElement, body: HTMLElement): Surface {
  root.dataset.theme = 'dark';
  root.dataset.themeChoice = 'dark';
  os = platformOf(navigator.platform, navigator.userAgent);
  root.dataset.os = os;
  const preview = new URLSearchParams(location.search).get('preview');
  if (preview === null) {
    root.dataset.glass = 'off';
    const label = windowLabel();
    glassActive(label).then(
      (on) => (root.dataset.glass = on ? 'on' : 'off'),
      () => (root.dataset.glass = 'off'),
    );
    shell()
      ?.window.setTheme('dark')
      .catch(() => {});
  } else {
    body.classList.add('preview', `preview-${preview}`);
    root.dataset.glass = 'on';
  }
  const surface = chooseSurface(preview, windowLabel(), inShell());
  if (surface.kind === 'chooser' && !surface.preview) body.classList.add('surface-chooser');
  return surface;
}
