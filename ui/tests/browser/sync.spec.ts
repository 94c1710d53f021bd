// Recording and syncing side by side in Debian's Chromium: the scripted
// backend records, while the page's sync sends signed segments to the
// stand-in, which checks them and can hold its reply or refuse once.

import { expect, test, type Page } from '@playwright/test';
import { startDevServer, type DevServer } from '../support/devserver';
import { emit, HARBOUR, MARKET, mode, openPanel, signIn } from '../support/panelPage';
import { take as clip } from '../support/panelBackend';
import { shellCalls, type ShellScript } from '../support/shell';

let server: DevServer;
test.beforeEach(async () => {
  server = await startDevServer();
});
test.afterEach(async ({ page }) => {
  await page.unrouteAll({ behavior: 'ignoreErrors' });
  await server.stop();
});

const REMEMBERED = { 'brivon-recorder-windows': JSON.stringify({ [HARBOUR]: { app: 'Krita', title: 'harbour.kra' } }) };
const BUSY = 'The web application is taking a break.';

const open = (page: Page, script: ShellScript = {}, storage: Record<string, string> = {}) =>
  openPanel(page, server, script, storage);
const rule = async (body: Record<string, unknown>) =>
  (await server.call('POST', '/__test/overrides', body)).json.data.id as number;
const segmentsOf = async (id: string) =>
  ((await server.call('GET', '/__test/uploads')).json.data as { path: string }[]).filter(
    (upload) => upload.path === `/api/artworks/${id}/segment`,
  );
const slotsOpened = async () =>
  ((await server.call('GET', '/__test/requests')).json.data as { method: string; path: string }[]).filter(
    (request) => request.method === 'POST' && request.path === '/api/recorder/segments',
  ).length;

test('while an upload waits for the web application, recordings start and stop by button, shortcut and tray', async ({
  page,
}) => {
  const held = await rule({ method: 'POST', path: `/api/artworks/${MARKET}/segment`, behaviour: 'hold' });
  await open(page, { takes: [clip(MARKET, Date.now() - 3_600_000)] }, REMEMBERED);
  await signIn(page);
  const lastLabel = async () => (await shellCalls(page, 'set_tray_label')).at(-1)?.args.label;

  await page.getByRole('button', { name: /Night Market/ }).click();
  await page.getByRole('button', { name: 'Sync 1' }).click();
  // Every byte has left; the clip is not synced until the reply comes.
  const gauge = page.getByRole('status', { name: 'Uploading' });
  await expect(gauge.getByText('Waiting for the web application')).toBeVisible();
  await expect(gauge.getByText('100%')).toBeVisible();
  await expect.poll(lastLabel).toBe('Syncing');

  // Another artwork records meanwhile; the footer keeps the upload in view.
  await page.getByRole('button', { name: /Morning Harbour/ }).click();
  const footer = page.getByRole('region', { name: 'Now' });
  await expect(footer.getByText('Waiting for the web application')).toBeVisible();
  const resume = page.getByRole('button', { name: 'Record', exact: true });
  await resume.click();
  await expect(mode(page)).toHaveAttribute('data-mode', 'recording');

  // On the settings page both show, one line each. Stop goes back to the
  // artwork, whose gauge shows the save while the footer keeps the upload.
  await page.getByRole('button', { name: /Settings and account/ }).click();
  const rows = footer.locator('.footer-row');
  await expect(rows).toHaveCount(2);
  await expect(rows.nth(0)).toContainText('Recording clip 2');
  await expect(rows.nth(1)).toContainText('Waiting for the web application');
  await footer.getByRole('button', { name: 'Stop' }).click();
  await expect(page.getByRole('status', { name: 'Saving' })).toBeVisible();
  await expect(rows).toHaveCount(1);
  await expect(rows.nth(0)).toContainText('Night Market');
  await expect(mode(page)).toHaveAttribute('data-mode', 'stopped');
  // The tray's label goes back to the upload once the save is done.
  await expect.poll(lastLabel).toBe('Syncing');

  // The shortcut starts the artwork recorded last, keeping the stopped clip,
  // and stops it again.
  await emit(page, 'shortcut', 'record');
  await expect(mode(page)).toHaveAttribute('data-mode', 'recording');
  await emit(page, 'shortcut', 'record');
  await expect(mode(page)).toHaveAttribute('data-mode', 'stopped');

  // The tray's resume and stop do the same.
  await emit(page, 'tray-action', `resume:${HARBOUR}`);
  await expect(mode(page)).toHaveAttribute('data-mode', 'recording');
  await emit(page, 'tray-action', 'stop');
  await expect(mode(page)).toHaveAttribute('data-mode', 'stopped');
  await page.getByRole('button', { name: 'Keep here' }).click();
  expect((await shellCalls(page, 'stop_recording')).length).toBe(3);
  expect((await shellCalls(page, 'start_recording')).map((call) => call.args.take)).toEqual([2, 3, 4]);

  // All the while the upload waited; now the web application answers.
  expect(await segmentsOf(MARKET)).toHaveLength(1);
  await expect(footer.getByText('Waiting for the web application')).toBeVisible();
  await server.call('POST', '/__test/release', { id: held });
  await expect(footer).toBeHidden();
  await page.getByRole('button', { name: /Night Market/ }).click();
  await expect(page.getByRole('button', { name: /^Clip 1, .*, Synced$/ })).toBeVisible();
  await page.getByRole('button', { name: /Morning Harbour/ }).click();
  await expect(page.getByRole('button', { name: 'Sync 3' })).toBeEnabled();
});

test('a failed sync is retried from the artwork page with the same signed manifest, no tray needed', async ({
  page,
}) => {
  await rule({
    method: 'POST',
    path: `/api/artworks/${MARKET}/segment`,
    status: 503,
    body: { error: { message: BUSY } },
  });
  await open(page, { takes: [clip(MARKET, Date.now() - 3_600_000)], trayShown: false });
  await signIn(page);
  await page.getByRole('button', { name: /Night Market/ }).click();
  await page.getByRole('button', { name: 'Sync 1' }).click();
  const problem = page.locator('.problem');
  await expect(problem).toHaveText(
    'This clip could not be uploaded. It stays on this computer. The website said: ' +
      '“The web application is taking a break”.',
  );
  const retry = page.getByRole('button', { name: 'Retry sync' });
  await expect(retry).toBeEnabled();
  await expect(retry).toHaveAttribute('data-tip', 'Sync 1 clip');
  await retry.click();
  await expect(page.getByRole('button', { name: /^Clip 1, .*, Synced$/ })).toBeVisible();
  await expect(problem).toBeHidden();
  await expect(page.getByRole('button', { name: 'Retry sync' })).toHaveCount(0);
  // One slot, one accepted upload: the retry sent what was signed first.
  expect(await slotsOpened()).toBe(1);
  expect(await segmentsOf(MARKET)).toHaveLength(1);

  // Without a tray the settings say where the window waits.
  await page.getByRole('button', { name: /Settings and account/ }).click();
  await expect(page.getByText(/This desktop shows no tray icon, so the window waits in the taskbar\./)).toBeVisible();
});

test('a sync the clips held back is decided again once the clip in the way is gone', async ({ page }) => {
  // Clip 1 was recorded before the uploaded clip of the demo artwork; the
  // last run stopped on it.
  const early = clip(HARBOUR, Date.parse('2025-03-02T09:00:00.000Z'));
  const fresh = clip(HARBOUR, Date.now() - 60_000);
  await open(
    page,
    { takes: [early, fresh] },
    {
      'brivon-recorder-uploads': JSON.stringify({
        [HARBOUR]: { status: 'failed', title: 'Morning Harbour', message: 'Remove clip 1 to upload.', cause: 'clips' },
      }),
    },
  );
  await signIn(page);
  await page.getByRole('button', { name: /Morning Harbour/ }).click();
  await expect(page.locator('.problem')).toHaveText('Recorded before the uploaded clips.');
  await expect(page.getByRole('button', { name: /^Sync \d$/ })).toBeDisabled();

  await page.getByRole('button', { name: 'Clip 1 options' }).click();
  await page.getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('dialog', { name: 'Clip 1' }).getByRole('button', { name: 'Delete' }).click();
  await expect(page.locator('.problem')).toBeHidden();
  const sync = page.getByRole('button', { name: 'Sync 1' });
  await expect(sync).toBeEnabled();
  await sync.click();
  await expect(page.getByRole('button', { name: /, Synced$/ })).toHaveCount(2);
  expect(await segmentsOf(HARBOUR)).toHaveLength(1);
});
