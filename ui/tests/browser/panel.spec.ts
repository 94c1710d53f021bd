// The recording panel in Debian's Chromium, its backend played by a scripted
// window.brivonShell and its web application and sign-in service by the
// stand-in server.

import { expect, test, type Page } from '@playwright/test';
import { startDevServer, type DevServer } from '../support/devserver';
import { emit as emitTo, HARBOUR, mode, openPanel, signIn, WINDOWS } from '../support/panelPage';
import { take } from '../support/panelBackend';
import { shellCalls, type ShellScript } from '../support/shell';

let server: DevServer;
test.beforeAll(async () => {
  server = await startDevServer();
});
test.afterAll(async () => {
  await server?.stop();
});
test.afterEach(async ({ page }) => {
  await page.unrouteAll({ behavior: 'ignoreErrors' });
});
test.beforeEach(async () => {
  // The stand-in keeps its data for the whole file; start each test afresh.
  await server.stop();
  server = await startDevServer();
});

const open = (page: Page, script: ShellScript = {}, storage: Record<string, string> = {}) =>
  openPanel(page, server, script, storage);

test('sign in, create an artwork, pick a window, record, pause, stop, keep, delete', async ({ page }) => {
  await open(page);
  await signIn(page);

  await page.getByRole('button', { name: 'New', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'New artwork' });
  const create = dialog.getByRole('button', { name: 'Create' });
  await expect(dialog.getByRole('textbox', { name: 'Title' })).toBeFocused();
  await expect(dialog.getByRole('textbox', { name: 'Title' })).toHaveAttribute('maxlength', '80');
  await expect(create).toBeDisabled();
  await dialog.getByRole('textbox', { name: 'Title' }).fill('   ');
  await expect(create).toBeDisabled();
  await dialog.getByRole('textbox', { name: 'Title' }).fill('Tide pools');
  await create.click();
  await expect(dialog).toBeHidden();
  await expect(mode(page)).toHaveAttribute('data-mode', 'takes');
  await expect(page.getByRole('heading', { name: 'Tide pools', level: 1 })).toBeVisible();
  await expect(page.getByText('Unpublished · No clips yet')).toBeVisible();
  await expect(page.locator('.badge')).toHaveText('Ready');

  // No window remembered: Record opens the picker with the art program picked.
  await page.getByRole('button', { name: 'Record', exact: true }).click();
  const picker = page.getByRole('dialog', { name: 'Choose a window' });
  await expect(picker.getByRole('heading', { name: 'Which window should Brivon record?' })).toBeVisible();
  const krita = picker.getByRole('button', { name: 'Krita, harbour.kra' });
  await expect(krita).toHaveAttribute('aria-pressed', 'true');
  await expect(krita.getByText('Art program')).toBeVisible();
  await expect(picker.getByRole('button', { name: 'xterm, artist@studio: ~' }).getByText('Art program')).toHaveCount(0);
  await expect(picker.getByRole('checkbox', { name: 'Remember this window for Tide pools' })).toBeChecked();
  await picker.getByRole('button', { name: 'xterm, artist@studio: ~' }).click();
  await picker.getByRole('button', { name: 'Start recording' }).click();

  await expect(mode(page)).toHaveAttribute('data-mode', 'recording');
  await expect(page.locator('.badge')).toHaveText('Recording');
  await expect(page.getByText('REC', { exact: true })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Clip 1, recording' })).toBeVisible();
  const [start] = await shellCalls(page, 'start_recording');
  expect(start?.args).toMatchObject({
    windowId: 7,
    microphone: false,
    systemAudio: false,
    showsCursor: true,
    quality: 'normal',
    title: 'Tide pools',
    source: 'xterm · artist@studio: ~',
    shot: null,
    take: 1,
  });
  expect(await shellCalls(page, 'hide_window')).toHaveLength(1);
  const stored = await page.evaluate(() => localStorage.getItem('brivon-recorder-windows'));
  expect(Object.values(JSON.parse(stored ?? '{}'))).toEqual([{ app: 'xterm', title: 'artist@studio: ~' }]);
  await expect(page.getByRole('button', { name: 'Change window, xterm, artist@studio: ~' })).toBeDisabled();
  await expect(page.getByRole('button', { name: 'New', exact: true })).toBeDisabled();

  await page.getByRole('button', { name: 'Pause' }).click();
  await expect(page.locator('.badge')).toHaveText('Paused');
  await expect(page.locator('.timecode-label')).toHaveText('Paused');
  await expect(page.getByRole('navigation', { name: 'Artworks' }).getByText('Paused')).toBeVisible();
  const [pause] = await shellCalls(page, 'set_recording_paused');
  expect(pause?.args.paused).toBe(true);
  expect(typeof pause?.args.pausedAt).toBe('number');
  await page.getByRole('button', { name: 'Resume' }).click();
  await expect(page.locator('.badge')).toHaveText('Recording');

  await page.getByRole('button', { name: 'Stop' }).click();
  await expect(mode(page)).toHaveAttribute('data-mode', 'stopped');
  await expect(page.locator('.badge')).toHaveText('Stopped');
  await expect(page.getByRole('button', { name: 'Clip 1, just added' })).toBeVisible();
  await expect(page.getByText('Unpublished · 1 clip')).toBeVisible();
  const [stop] = await shellCalls(page, 'stop_recording');
  expect(Number.isInteger(stop?.args.seconds)).toBe(true);
  // Quality cannot change while a clip is stopped.
  await expect(page.getByRole('button', { name: 'Quality, Normal, 54 MB per hour of work' })).toBeDisabled();

  await page.getByRole('button', { name: 'Keep here' }).click();
  await expect(page.getByRole('status').filter({ hasText: 'Kept on this computer' })).toBeVisible();
  await expect(mode(page)).toHaveAttribute('data-mode', 'takes');
  const tile = page.getByRole('button', { name: /^Clip 1, added just now, raw 0:0\d, To sync$/ });
  await expect(tile).toBeVisible();
  await expect(page.getByRole('button', { name: 'Record', exact: true })).toBeEnabled();
  await expect(page.getByRole('button', { name: 'Sync 1' })).toBeVisible();
  await expect(page.getByRole('status').filter({ hasText: 'Kept on this computer' })).toBeHidden({ timeout: 4000 });

  await page.getByRole('button', { name: 'Clip 1 options' }).click();
  await page.getByRole('button', { name: 'View details' }).click();
  const card = page.getByRole('dialog', { name: 'Clip 1' });
  await expect(card.getByText('xterm')).toBeVisible();
  await expect(card.getByText('To sync')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(card).toBeHidden();
  await page.getByRole('button', { name: 'Clip 1 options' }).click();
  await page.getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByText('It leaves this computer.')).toBeVisible();
  await page.getByRole('dialog', { name: 'Clip 1' }).getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByRole('status').filter({ hasText: 'Clip removed' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Record clip 1' })).toBeEnabled();
  await expect(page.getByText('Unpublished · No clips yet')).toBeVisible();
  expect((await shellCalls(page, 'remove_take')).map((call) => call.args.path)).toEqual([
    stop ? expect.any(String) : '',
  ]);
});

test('a paused recording of 10.4 s is adopted at start; Stop sends 10 and Delete discards the clip', async ({
  page,
}) => {
  const startedAt = Date.now() - 60_000;
  await open(page, {
    recording: {
      artworkId: HARBOUR,
      title: 'Morning Harbour',
      source: 'Krita · harbour.kra',
      shot: null,
      take: 2,
      startedAt,
      pausedMs: 0,
      pausedAt: startedAt + 10_400,
    },
  });
  await signIn(page).catch(() => {});
  await expect(mode(page)).toHaveAttribute('data-mode', 'recording');
  await expect(page.locator('.timecode-time')).toHaveText('00:10');
  await expect(page.getByRole('button', { name: 'Change window, Krita, harbour.kra' })).toBeDisabled();
  await page.getByRole('button', { name: 'Stop' }).click();
  // The save progress shows as it arrives, in the row, the badge and the gauge.
  await expect(page.getByRole('navigation', { name: 'Artworks' }).getByText(/^Saving (25|50|75)%$/)).toBeVisible();
  await expect(page.locator('.badge')).toHaveText('Saving');
  await expect(page.locator('.timecode-label')).toHaveText('Save');
  await expect(page.getByRole('button', { name: 'Clip 2, Saving' })).toBeVisible();
  await expect(mode(page)).toHaveAttribute('data-mode', 'stopped');
  expect((await shellCalls(page, 'stop_recording'))[0]?.args).toEqual({ seconds: 10 });
  await expect(page.locator('.timecode-time')).toHaveText('0:10');

  // Another page shows the footer bar for the stopped clip.
  await page.getByRole('button', { name: /Night Market/ }).click();
  const footer = page.getByRole('region', { name: 'Now' });
  await expect(footer.getByText('Clip 2 · 0:10')).toBeVisible();
  await footer.getByRole('button', { name: 'Delete' }).click();
  const confirm = page.getByRole('dialog', { name: 'Delete this clip?' });
  await expect(confirm.getByText('It is only on this computer. This can’t be undone.')).toBeVisible();
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByRole('status').filter({ hasText: 'Clip deleted' })).toBeVisible();
  await expect(mode(page)).toHaveAttribute('data-mode', 'takes');
  await expect(page.getByRole('heading', { name: 'Morning Harbour', level: 1 })).toBeVisible();
  await expect(footer).toBeHidden();
});

test('a start that fails with "That window is no longer open." shows it and reopens the picker', async ({ page }) => {
  await open(
    page,
    { goneWindows: [9] },
    { 'brivon-recorder-windows': JSON.stringify({ [HARBOUR]: { app: 'Krita', title: 'harbour.kra' } }) },
  );
  await signIn(page);
  await page.getByRole('button', { name: /Morning Harbour/ }).click();
  await expect(page.getByRole('button', { name: 'Change window, Krita, harbour.kra' })).toBeEnabled();
  await page.getByRole('button', { name: 'Record', exact: true }).click();
  await expect(page.getByRole('alert')).toHaveText('That window is no longer open.');
  const picker = page.getByRole('dialog', { name: 'Choose a window' });
  await expect(picker.getByText('That window is no longer open.')).toBeVisible();
  await expect(picker.getByRole('button', { name: 'Start recording' })).toBeVisible();
  // The remembered window comes first and is picked.
  await expect(picker.getByRole('button').first()).toHaveAccessibleName('Krita, harbour.kra');
  await expect(picker.getByRole('button', { name: 'Krita, harbour.kra' })).toHaveAttribute('aria-pressed', 'true');
  await expect(mode(page)).toHaveAttribute('data-mode', 'takes');
  const starts = await shellCalls(page, 'start_recording');
  expect(starts.map((call) => [call.args.windowId, call.args.take])).toEqual([[9, 2]]);
});

test('the permission screen: Check again offers the relaunch, the poll lets the panel in', async ({ page }) => {
  await open(page, { screenAccess: [false, false, false, true] });
  await page.getByRole('textbox', { name: 'Email' }).fill('demo@brivon.test');
  await page.getByPlaceholder('Password').fill('brivon-demo');
  await page.getByRole('button', { name: 'Log in' }).click();
  await expect(mode(page)).toHaveAttribute('data-mode', 'permission');
  await expect(page.getByRole('heading', { name: 'Screen recording' })).toBeVisible();
  // What this desktop lacks, and no settings page that could not help.
  await expect(
    page.getByText(
      "This desktop's X server lacks the Composite extension, which recording one window needs. " +
        'Start Brivon on a desktop that offers it, then check again.',
    ),
  ).toBeVisible();
  await expect(page.getByRole('button', { name: 'Allow' })).toHaveCount(0);
  await expect(page.getByText('Windows 10')).toHaveCount(0);
  await page.getByRole('button', { name: 'Check again' }).click();
  await expect(page.getByRole('button', { name: 'Quit and reopen Brivon' })).toBeVisible();
  await expect(mode(page)).toHaveAttribute('data-mode', 'home', { timeout: 5000 });
});

test('Escape closes one thing at a time and the focus goes back', async ({ page }) => {
  await open(page);
  await signIn(page);
  await page.getByRole('button', { name: /Night Market/ }).click();

  const more = page.getByRole('button', { name: 'More' });
  await more.click();
  const menu = page.getByRole('menu', { name: 'More' });
  await expect(menu.getByRole('menuitem', { name: 'Open on the web' })).toBeFocused();
  await page.keyboard.press('End');
  await expect(menu.getByRole('menuitem', { name: 'Move to Trash' })).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await expect(menu.getByRole('menuitem', { name: 'Open on the web' })).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await expect(menu.getByRole('menuitem', { name: 'Rename' })).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(menu).toBeHidden();
  const field = page.getByRole('textbox', { name: 'Title' });
  await expect(field).toBeFocused();

  // The menu over the rename form: the menu goes first, then the form.
  await more.click();
  await expect(menu).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(menu).toBeHidden();
  await expect(more).toBeFocused();
  await expect(field).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(field).toBeHidden();
  await expect(page.getByRole('heading', { name: 'Night Market', level: 1 })).toBeVisible();

  // A dialog gives the focus back to the button that opened it.
  const newButton = page.getByRole('button', { name: 'New', exact: true });
  await newButton.click();
  await expect(page.getByRole('dialog', { name: 'New artwork' })).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect(newButton).toBeFocused();

  await more.click();
  await menu.getByRole('menuitem', { name: 'Move to Trash' }).click();
  const trash = page.getByRole('dialog', { name: 'Move “Night Market” to Trash?' });
  await expect(trash.getByText('You can restore it from the web.')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(trash).toBeHidden();
  await expect(more).toBeFocused();

  // The picker closes before anything under it; a backdrop click closes too.
  await page.getByRole('button', { name: 'Change window, Choose a window, Only this window is recorded' }).click();
  const picker = page.getByRole('dialog', { name: 'Choose a window' });
  await expect(picker.getByRole('button', { name: 'Use this window' })).toBeEnabled();
  await page.keyboard.press('Escape');
  await expect(picker).toBeHidden();
  await page.getByRole('button', { name: 'Change window, Choose a window, Only this window is recorded' }).click();
  await page.mouse.click(5, 5);
  await expect(picker).toBeHidden();
});

test('accessible names and the settings page', async ({ page }) => {
  await open(page);
  await signIn(page);
  await expect(page.getByRole('searchbox', { name: 'Search artworks' })).toBeVisible();
  await page.getByRole('searchbox', { name: 'Search artworks' }).fill('zzz');
  await expect(page.getByText('No match.')).toBeVisible();
  await page.getByRole('searchbox', { name: 'Search artworks' }).fill(' HARB ');
  await page.getByRole('button', { name: /Morning Harbour/ }).click();
  await expect(page.getByRole('region', { name: 'Recording controls' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Quality, Normal, 54 MB per hour of work' })).toBeEnabled();
  await page.getByRole('button', { name: 'Quality, Normal, 54 MB per hour of work' }).click();
  await page.getByRole('menuitemradio', { name: /Saver/ }).click();
  await expect(page.getByRole('button', { name: 'Quality, Saver, 32 MB per hour of work' })).toBeVisible();
  expect(await page.evaluate(() => localStorage.getItem('brivon-recorder-quality'))).toBe('saver');
  await expect(page.getByRole('button', { name: /^Clip 1, added .+, raw 0:42, Synced$/ })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Record clip 2' })).toBeVisible();

  await page.getByRole('button', { name: /Settings and account/ }).click();
  await expect(mode(page)).toHaveAttribute('data-mode', 'settings');
  await expect(page.getByRole('heading', { name: 'Recording' })).toBeVisible();
  await expect(page.getByText('Allowed')).toHaveCount(2);
  const toggle = page.getByRole('switch', { name: 'Minimize on record' });
  await expect(toggle).toBeChecked();
  await toggle.click();
  expect(await page.evaluate(() => localStorage.getItem('brivon-recorder-minimize-on-record'))).toBe('off');
  await expect(page.getByText('These work while another program is in front.')).toBeVisible();
  // A build without a time-stamping authority offers none.
  await expect(page.getByRole('heading', { name: 'Trusted time' })).toHaveCount(0);
  expect((await shellCalls(page, 'screen_access_granted')).length).toBeGreaterThan(1);
  expect(await shellCalls(page, 'input_access_granted')).toHaveLength(1);
});

test('time-stamps are offered when the build names an authority, off until turned on', async ({ page }) => {
  await open(page, { timeStampAuthority: 'tsa.example' });
  await signIn(page);
  await page.getByRole('button', { name: /Settings and account/ }).click();
  await expect(page.getByRole('heading', { name: 'Trusted time' })).toBeVisible();
  await expect(page.getByText(/^tsa\.example vouches for when each clip/)).toBeVisible();
  const toggle = page.getByRole('switch', { name: 'Time-stamp each clip' });
  await expect(toggle).not.toBeChecked();
  await toggle.click();
  await expect(toggle).toBeChecked();
  expect(await page.evaluate(() => localStorage.getItem('brivon-recorder-time-stamps'))).toBe('on');
  expect((await shellCalls(page, 'set_time_stamps')).map((call) => call.args.on)).toEqual([false, true]);
});

test('rename through the More menu, then move to Trash selects the next artwork', async ({ page }) => {
  await open(page);
  await signIn(page);
  await page.getByRole('button', { name: /Night Market/ }).click();
  await page.getByRole('button', { name: 'More' }).click();
  await page.getByRole('menuitem', { name: 'Rename' }).click();
  const field = page.getByRole('textbox', { name: 'Title' });
  await expect(field).toHaveAttribute('maxlength', '80');
  await field.fill('   ');
  await expect(page.getByRole('button', { name: 'Save' })).toBeDisabled();
  // An unchanged title cancels without a request.
  await field.fill('Night Market');
  await field.press('Enter');
  await expect(field).toBeHidden();
  await page.getByRole('button', { name: 'More' }).click();
  await page.getByRole('menuitem', { name: 'Rename' }).click();
  await field.fill('Night Market, blue hour');
  await field.press('Enter');
  await expect(page.getByRole('heading', { name: 'Night Market, blue hour', level: 1 })).toBeVisible();
  await expect(page.getByRole('navigation', { name: 'Artworks' }).getByText('Night Market, blue hour')).toBeVisible();

  await page.getByRole('button', { name: 'More' }).click();
  await page.getByRole('menuitem', { name: 'Move to Trash' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Move to Trash' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect(page.getByRole('navigation', { name: 'Artworks' }).getByText('Night Market, blue hour')).toHaveCount(0);
  await expect(mode(page)).toHaveAttribute('data-mode', 'takes');
  await expect(page.getByRole('heading', { level: 1 })).not.toHaveText('Night Market, blue hour');
});

test('the chooser, the shortcuts and the tray drive the panel, and the tray follows it', async ({ page }) => {
  const PICTURE =
    'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
  await open(page, { previews: [PICTURE] });
  await signIn(page);
  const emit = (event: string, payload: unknown) => emitTo(page, event, payload);
  const lastMenu = async () => (await shellCalls(page, 'set_tray_menu')).at(-1)?.args.model as Record<string, unknown>;
  const lastLabel = async () => (await shellCalls(page, 'set_tray_label')).at(-1)?.args.label;

  // Idle with a session: every artwork offered, nothing recording.
  await expect.poll(async () => ((await lastMenu())?.artworks as unknown[] | undefined)?.length).toBe(3);
  expect(await lastMenu()).toMatchObject({ recording: null, resume: null, notes: [], retry: [] });
  const sentBefore = (await shellCalls(page, 'set_tray_menu')).length;
  await page.waitForTimeout(600);
  expect(await shellCalls(page, 'set_tray_menu')).toHaveLength(sentBefore);

  // A tray request for an artwork that is not listed does nothing.
  await emit('tray-action', 'resume:00000000-0000-0000-0000-000000000000');
  await page.waitForTimeout(300);
  expect(await shellCalls(page, 'list_windows')).toHaveLength(0);

  // The chooser's confirmation starts recording the chosen window.
  await emit('chooser-confirm', {
    artworkId: HARBOUR,
    title: 'Morning Harbour',
    window: WINDOWS[1],
    showsCursor: true,
    microphone: false,
    systemAudio: false,
    remember: true,
    select: false,
  });
  await expect(mode(page)).toHaveAttribute('data-mode', 'recording');
  const [start] = await shellCalls(page, 'start_recording');
  expect(start?.args).toMatchObject({
    artworkId: HARBOUR,
    windowId: 9,
    showsCursor: true,
    microphone: false,
    systemAudio: false,
  });
  expect(await page.evaluate(() => window.localStorage.getItem('brivon-recorder-windows'))).toContain('harbour.kra');
  await expect
    .poll(async () => (await lastMenu())?.recording)
    // The demo artwork has one uploaded clip already.
    .toEqual({ title: 'Morning Harbour', detail: 'Clip 2 · Krita · harbour.kra', paused: false });
  expect((await lastMenu())?.selectedId).toBe(HARBOUR);
  await expect.poll(lastLabel).toMatch(/^00:0\d$/);
  await expect(page.getByRole('img', { name: 'Screen being recorded' })).toHaveAttribute('src', PICTURE);

  // The pause shortcut pauses; the picture stays with its other name.
  await emit('shortcut', 'pause');
  await expect.poll(lastLabel).toBe('Paused');
  await expect.poll(async () => ((await lastMenu())?.recording as { paused?: boolean } | null)?.paused).toBe(true);
  await expect(page.getByRole('img', { name: 'Recorded screen' })).toBeVisible();

  // The record shortcut stops; the tray offers the resume at once, and a
  // chooser start keeps the stopped clip and records again.
  await emit('shortcut', 'record');
  await expect(mode(page)).toHaveAttribute('data-mode', 'stopped');
  await expect.poll(async () => (await lastMenu())?.recording).toBeNull();
  await expect.poll(async () => (await lastMenu())?.resume).toEqual({ id: HARBOUR, title: 'Morning Harbour' });
  await emit('chooser-confirm', {
    artworkId: HARBOUR,
    title: 'Morning Harbour',
    window: WINDOWS[0],
    remember: false,
    select: false,
  });
  await expect(mode(page)).toHaveAttribute('data-mode', 'recording');
  await expect(page.getByText('Kept on this computer')).toBeVisible();
  expect((await shellCalls(page, 'start_recording')).map((call) => [call.args.windowId, call.args.take])).toEqual([
    [9, 2],
    [7, 3],
  ]);
  await emit('shortcut', 'record');
  await expect(mode(page)).toHaveAttribute('data-mode', 'stopped');
  await page.getByRole('button', { name: 'Keep' }).click();
  await expect.poll(async () => (await lastMenu())?.resume).toEqual({ id: HARBOUR, title: 'Morning Harbour' });

  // The tray's discard asks first, only while recording.
  await emit('tray-action', `resume:${HARBOUR}`);
  await expect(mode(page)).toHaveAttribute('data-mode', 'recording');
  await emit('tray-action', 'discard');
  await expect(page.getByRole('dialog')).toBeVisible();
});

test('Export time-lapse… asks for a length and the card, then says where the video went', async ({ page }) => {
  await open(page, { takes: [take(HARBOUR, Date.now() - 3_600_000)] });
  await signIn(page);
  // Without a clip on this computer there is nothing to export.
  await page.getByRole('button', { name: /Night Market/ }).click();
  await page.getByRole('button', { name: 'More' }).click();
  await expect(page.getByRole('menuitem', { name: 'Export time-lapse…' })).toBeDisabled();
  await page.keyboard.press('Escape');

  await page.getByRole('button', { name: /Morning Harbour/ }).click();
  await page.getByRole('button', { name: 'More' }).click();
  await page.getByRole('menuitem', { name: 'Export time-lapse…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Export time-lapse' });
  await expect(dialog.getByRole('radio', { name: '30 s' })).toHaveAttribute('aria-checked', 'true');
  await dialog.getByRole('radio', { name: '60 s' }).click();
  await dialog.getByRole('switch').uncheck();
  // Escape closes it while nothing runs.
  await page.keyboard.press('Escape');
  await expect(dialog).toBeHidden();

  await page.getByRole('button', { name: 'More' }).click();
  await page.getByRole('menuitem', { name: 'Export time-lapse…' }).click();
  await dialog.getByRole('button', { name: 'Export…' }).click();
  await expect(page.getByText('Time-lapse saved as Morning Harbour.mp4.')).toBeVisible();
  await expect(dialog).toBeHidden();
  const calls = await shellCalls(page, 'export_timelapse');
  expect(calls.map((call) => call.args)).toEqual([
    { artworkId: HARBOUR, title: 'Morning Harbour', seconds: 60, endCard: false },
  ]);
});
