// The chooser surface previewed in a plain browser: fixed sample windows.

import { expect, test, type Page } from '@playwright/test';
import { installShell, shellCalls, type ShellScript } from '../support/shell';

test('?preview=pick shows the chooser with its sample windows', async ({ page }) => {
  await page.goto('/index.html?preview=pick');
  await expect(page.locator('html')).toHaveAttribute('data-glass', 'on');
  await expect(page.locator('body')).toHaveClass(/preview preview-pick/);
  await expect(page.getByRole('heading', { name: 'Harbor study' })).toBeVisible();
  await expect(page.getByText('Choose a window to record.')).toBeVisible();
  const tiles = page.locator('.tile');
  await expect(tiles).toHaveCount(6);
  // The remembered window first, then art applications, then the rest.
  await expect(tiles.nth(0)).toHaveAccessibleName('Clip Studio Paint, Harbor study.clip');
  await expect(tiles.nth(0)).toHaveAttribute('aria-pressed', 'true');
  await expect(tiles.nth(0).getByRole('img', { name: 'Last used for this artwork' })).toBeVisible();
  await expect(tiles.nth(4)).toHaveAccessibleName('Figma, Brivon — Library');
  await expect(tiles.nth(5)).toHaveAccessibleName('Safari, 127.0.0.1');
  await expect(page.getByRole('button', { name: 'Record' })).toBeEnabled();
  await expect(page.getByRole('switch', { name: 'Remember this window for the artwork' })).toBeChecked();
  await tiles.nth(3).click();
  await expect(tiles.nth(3)).toHaveAttribute('aria-pressed', 'true');
  await expect(tiles.nth(0)).toHaveAttribute('aria-pressed', 'false');
});

test('any other preview value shows the panel', async ({ page }) => {
  await page.goto('/index.html?preview=panel');
  await expect(page.locator('body')).toHaveClass(/preview-panel/);
  await expect(page.getByRole('heading', { name: 'Welcome back' })).toBeVisible();
});

// ---- The chooser window with a scripted shell ----

const KRITA = { id: 11, app: 'Krita', title: 'harbor.kra', width: 1600, height: 1000, thumbnail: '' };
const XTERM = { id: 12, app: 'xterm', title: '', width: 800, height: 600, thumbnail: '' };
const GIMP = {
  id: 13,
  app: 'GNU Image Manipulation Program',
  title: 'sky.xcf',
  width: 1600,
  height: 1000,
  thumbnail: '',
};
const SESSION = {
  artworkId: 'harbor',
  title: 'Harbor study',
  rememberedApp: null,
  rememberedTitle: null,
  select: false,
};

async function openChooser(page: Page, script: ShellScript) {
  await installShell(page, { label: 'chooser', chooserSession: SESSION, ...script });
  await page.goto('/index.html');
}
const refresh = (page: Page) =>
  page.evaluate(() =>
    (window as unknown as { __shell: { emit: (e: string, p: unknown) => void } }).__shell.emit('chooser-refresh', null),
  );
const setWindows = (page: Page, windows: unknown[], failure = '') =>
  page.evaluate(
    ([list, text]) => {
      const state = (window as unknown as { __shell: { state: { windows: unknown; listFailure: string } } }).__shell
        .state;
      state.windows = list;
      state.listFailure = text;
    },
    [windows, failure] as const,
  );

test('the chooser loads its session and windows, and a refresh keeps the pick while the window stays', async ({
  page,
}) => {
  await openChooser(page, { windows: [XTERM, KRITA, GIMP] });
  await expect(page.getByRole('heading', { name: 'Harbor study' })).toBeVisible();
  const tiles = page.locator('.tile');
  // Art applications first (the desktop entry's name for GIMP counts), then the rest.
  await expect(tiles).toHaveCount(3);
  await expect(tiles.nth(0)).toHaveAccessibleName('Krita, harbor.kra');
  await expect(tiles.nth(1)).toHaveAccessibleName('GNU Image Manipulation Program, sky.xcf');
  await expect(tiles.nth(2)).toHaveAccessibleName('xterm, Untitled window');
  await expect(tiles.nth(0)).toHaveAttribute('aria-pressed', 'true');

  await tiles.nth(2).click();
  await setWindows(page, [KRITA, { ...XTERM, title: 'renamed' }, GIMP]);
  await refresh(page);
  await expect(page.getByRole('button', { name: 'xterm, renamed' })).toHaveAttribute('aria-pressed', 'true');

  // The picked window has gone: the default choice again, the first art
  // application in list order.
  await setWindows(page, [GIMP, KRITA]);
  await page.getByRole('button', { name: 'Refresh' }).click();
  await expect(tiles).toHaveCount(2);
  await expect(page.getByRole('button', { name: 'GNU Image Manipulation Program, sky.xcf' })).toHaveAttribute(
    'aria-pressed',
    'true',
  );
});

test('a failed listing shows the fixed sentence and leaves the tiles usable', async ({ page }) => {
  await openChooser(page, { windows: [KRITA, XTERM] });
  await expect(page.locator('.tile')).toHaveCount(2);
  await setWindows(page, [KRITA, XTERM], 'X connection to :1 broken (explicit kill or server shutdown).');
  await refresh(page);
  await expect(page.getByRole('alert')).toHaveText('The windows could not be listed.');
  await page.getByRole('button', { name: 'xterm, Untitled window' }).click();
  await expect(page.getByRole('button', { name: 'xterm, Untitled window' })).toHaveAttribute('aria-pressed', 'true');
  await expect(page.getByRole('button', { name: 'Record' })).toBeEnabled();

  // The first load failing: nothing to show, nothing to start.
  const other = await page.context().newPage();
  await openChooser(other, { listFailure: 'no display' });
  await expect(other.getByRole('alert')).toHaveText('The windows could not be listed.');
  await expect(other.getByText('No windows')).toBeVisible();
  await expect(other.getByRole('button', { name: 'Record' })).toBeDisabled();
});

test('starting hands the whole choice to the panel and closes the chooser', async ({ page }) => {
  await openChooser(page, {
    windows: [XTERM, KRITA],
    chooserSession: { ...SESSION, rememberedApp: 'xterm', rememberedTitle: '' },
  });
  const record = page.getByRole('button', { name: 'Record' });
  await expect(record).toHaveAttribute('data-tip', 'Record this window.');
  // The remembered window is first, pinned and picked.
  const xterm = page.getByRole('button', { name: 'xterm, Untitled window' });
  await expect(page.locator('.tile').nth(0)).toHaveAccessibleName('xterm, Untitled window');
  await expect(xterm.getByRole('img', { name: 'Last used for this artwork' })).toBeVisible();
  const remember = page.getByRole('switch', { name: 'Remember this window for the artwork' });
  await page.getByText('Remember window').click();
  await expect(remember).not.toBeChecked();
  await page.getByRole('button', { name: 'Krita, harbor.kra' }).dblclick();
  await expect.poll(() => shellCalls(page, 'window.close')).toHaveLength(1);
  const [sent] = await shellCalls(page, 'emitTo');
  expect(sent?.args.label).toBe('main');
  expect(sent?.args.event).toBe('chooser-confirm');
  const payload = sent?.args.payload as Record<string, unknown>;
  expect(Object.keys(payload)).toEqual([
    'artworkId',
    'title',
    'window',
    'showsCursor',
    'microphone',
    'systemAudio',
    'remember',
    'select',
  ]);
  expect(payload).toEqual({
    artworkId: 'harbor',
    title: 'Harbor study',
    window: KRITA,
    showsCursor: true,
    microphone: false,
    systemAudio: false,
    remember: false,
    select: false,
  });
});

test('a selecting session says Select; Cancel only closes', async ({ page }) => {
  await openChooser(page, { windows: [KRITA], chooserSession: { ...SESSION, select: true } });
  await expect(page.getByRole('button', { name: 'Select' })).toHaveAttribute(
    'data-tip',
    'Use this window for the new artwork.',
  );
  await page.getByRole('button', { name: 'Cancel' }).click();
  await expect.poll(() => shellCalls(page, 'window.close')).toHaveLength(1);
  expect(await shellCalls(page, 'emitTo')).toHaveLength(0);
});
