// Screens of the page for looking at and for comparing two builds pixel by
// pixel (not part of the test run).
import { expect, test, type Page, type Route } from '@playwright/test';
import { startDevServer, type DevServer } from '../support/devserver';
import { take } from '../support/panelBackend';
import { installShell, type ShellScript } from '../support/shell';

const OUT = process.env.SHOTS_DIR || '/tmp/shots';
const BUILT_WEB = 'http://127.0.0.1:3000';
const BUILT_AUTH = 'http://127.0.0.1:54321';
const HARBOUR = '3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e';
const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-headers': 'authorization, apikey, content-type, x-client-info, x-supabase-api-version',
  'access-control-allow-methods': 'GET, POST, PATCH, PUT, DELETE, OPTIONS',
};
const WINDOWS = [
  { id: 7, app: 'xterm', title: 'artist@studio: ~', width: 800, height: 600, thumbnail: '' },
  { id: 9, app: 'Krita', title: 'harbour.kra', width: 1600, height: 1000, thumbnail: '' },
];
let server: DevServer;
test.beforeAll(async () => {
  server = await startDevServer();
});
test.afterAll(async () => {
  await server?.stop();
});

async function pass(route: Route, from: string, to: string) {
  if (route.request().method() === 'OPTIONS') return route.fulfill({ status: 204, headers: CORS });
  const response = await route.fetch({ url: route.request().url().replace(from, to) });
  await route.fulfill({ response, headers: { ...response.headers(), ...CORS } });
}

async function open(page: Page, script: ShellScript = {}) {
  await page.clock.install({ time: new Date('2026-12-14T12:00:00Z') });
  await page.route(`${BUILT_AUTH}/**`, (route) => pass(route, BUILT_AUTH, server.auth));
  await page.route(`${BUILT_WEB}/**`, (route) => pass(route, BUILT_WEB, server.web));
  await installShell(page, { windows: WINDOWS, ...script });
  await page.goto('/index.html');
}

async function signIn(page: Page) {
  await page.getByRole('textbox', { name: 'Email' }).fill('demo@brivon.test');
  await page.getByPlaceholder('Password').fill('brivon-demo');
  await page.getByRole('button', { name: 'Log in' }).click();
  await expect(page.getByRole('button', { name: /Morning Harbour/ })).toBeVisible();
}

const shot = (page: Page, name: string) =>
  page.screenshot({ path: `${OUT}/${name}.png`, animations: 'disabled', caret: 'hide' });

test('screens', async ({ page }) => {
  await open(page, { takes: [take(HARBOUR, Date.parse('2026-12-14T11:00:00Z'))] });
  await page.waitForTimeout(300);
  await shot(page, '01-signin');
  await signIn(page);
  await page.getByRole('button', { name: /Morning Harbour/ }).click();
  await page.waitForTimeout(300);
  await shot(page, '02-artwork');
  await page.getByRole('button', { name: 'More' }).hover();
  await page.waitForTimeout(700);
  await shot(page, '02b-tooltip');
  await page.getByRole('button', { name: 'More' }).click();
  await shot(page, '03-more-menu');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: /^Quality/ }).click();
  await shot(page, '04-quality-menu');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: /^Change window/ }).click();
  await expect(page.getByRole('button', { name: 'Use this window' })).toBeEnabled();
  await shot(page, '05-picker');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'New', exact: true }).click();
  await page.getByRole('textbox', { name: 'Title' }).fill('Tide pools');
  await shot(page, '06-new-dialog');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'More' }).click();
  await page.getByRole('menuitem', { name: 'Export time-lapse…' }).click();
  await shot(page, '06b-export-dialog');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Clip 1 options' }).click();
  await page.getByRole('button', { name: 'View details' }).click();
  await shot(page, '07-clip-details');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: /Settings and account/ }).click();
  await page.waitForTimeout(200);
  await shot(page, '08-settings');
});

test('recording screens', async ({ page }) => {
  await open(page, {
    recording: {
      artworkId: HARBOUR,
      title: 'Morning Harbour',
      source: 'Krita · harbour.kra',
      shot: null,
      take: 2,
      startedAt: Date.parse('2026-12-14T11:59:00Z'),
      pausedMs: 0,
      pausedAt: Date.parse('2026-12-14T11:59:30Z'),
    },
  });
  await signIn(page).catch(() => {});
  await expect(page.locator('.app')).toHaveAttribute('data-mode', 'recording');
  await page.waitForTimeout(300);
  await shot(page, '09-recording-paused');
  await page.getByRole('button', { name: /Night Market/ }).click();
  await shot(page, '10-footer-recording');
  await page.getByRole('button', { name: 'Stop' }).click();
  await expect(page.locator('.app')).toHaveAttribute('data-mode', 'stopped');
  await shot(page, '11-footer-stopped');
  await page.getByRole('button', { name: /Morning Harbour/ }).click();
  await shot(page, '12-stopped');
  await page.getByRole('button', { name: 'Delete' }).first().click();
  await shot(page, '13-discard-dialog');
});

test('chooser and permission', async ({ page }) => {
  await page.goto('/index.html?preview=pick');
  await page.waitForTimeout(300);
  await shot(page, '14-chooser');
  const other = await page.context().newPage();
  await open(other, { screenAccess: false });
  await other.getByRole('textbox', { name: 'Email' }).fill('demo@brivon.test');
  await other.getByPlaceholder('Password').fill('brivon-demo');
  await other.getByRole('button', { name: 'Log in' }).click();
  await expect(other.locator('.app')).toHaveAttribute('data-mode', 'permission');
  await shot(other, '15-permission');
});

// The main window's smallest size (860 × 560).
test('at the smallest window', async ({ page }) => {
  await page.setViewportSize({ width: 860, height: 560 });
  await open(page, {
    recording: {
      artworkId: HARBOUR,
      title: 'Morning Harbour',
      source: 'Krita · harbour.kra',
      shot: null,
      take: 2,
      startedAt: Date.parse('2026-12-14T11:59:00Z'),
      pausedMs: 0,
      pausedAt: null,
    },
  });
  await signIn(page).catch(() => {});
  await expect(page.locator('.app')).toHaveAttribute('data-mode', 'recording');
  await page.waitForTimeout(300);
  await shot(page, '16-small-recording');
  await page.getByRole('button', { name: /Night Market/ }).click();
  await shot(page, '17-small-footer');
  await page.getByRole('button', { name: /Settings and account/ }).click();
  await page.waitForTimeout(200);
  await shot(page, '18-small-settings');
});
