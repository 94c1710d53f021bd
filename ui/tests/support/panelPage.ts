// The panel page in the browser against the stand-in: its requests to the
// addresses it was built for go to the stand-in's ports, the backend is the
// scripted shell, and the demo account signs in as a person would.

import { expect, type Page, type Route } from '@playwright/test';
import type { DevServer } from './devserver';
import { installShell, type ShellScript } from './shell';

const BUILT_WEB = 'http://127.0.0.1:3000';
const BUILT_AUTH = 'http://127.0.0.1:54321';
const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-headers': 'authorization, apikey, content-type, x-client-info, x-supabase-api-version',
  'access-control-allow-methods': 'GET, POST, PATCH, PUT, DELETE, OPTIONS',
};

export const HARBOUR = '3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e';
export const MARKET = '8d4b2a61-0f3e-4c7d-b5a9-1e2f3a4b5c6d';
export const WINDOWS = [
  { id: 7, app: 'xterm', title: 'artist@studio: ~', width: 800, height: 600, thumbnail: '' },
  { id: 9, app: 'Krita', title: 'harbour.kra', width: 1600, height: 1000, thumbnail: '' },
];

async function pass(route: Route, from: string, to: string) {
  if (route.request().method() === 'OPTIONS') return route.fulfill({ status: 204, headers: CORS });
  const response = await route.fetch({ url: route.request().url().replace(from, to) });
  await route.fulfill({ response, headers: { ...response.headers(), ...CORS } });
}

export async function openPanel(
  page: Page,
  server: DevServer,
  script: ShellScript = {},
  storage: Record<string, string> = {},
) {
  await page.route(`${BUILT_AUTH}/**`, (route) => pass(route, BUILT_AUTH, server.auth));
  await page.route(`${BUILT_WEB}/**`, (route) => pass(route, BUILT_WEB, server.web));
  await page.addInitScript((entries) => {
    for (const [key, value] of Object.entries(entries)) window.localStorage.setItem(key, value);
  }, storage);
  await installShell(page, { windows: WINDOWS, ...script });
  await page.goto('/index.html');
}

export async function signIn(page: Page) {
  await page.getByRole('textbox', { name: 'Email' }).fill('demo@brivon.test');
  await page.getByPlaceholder('Password').fill('brivon-demo');
  await page.getByRole('button', { name: 'Log in' }).click();
  await expect(page.locator('.app')).toHaveAttribute('data-mode', 'home');
  await expect(page.getByRole('button', { name: /Morning Harbour/ })).toBeVisible();
}

export const mode = (page: Page) => page.locator('.app');

// Sends an event to the page as the backend would.
export const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(
    ([name, value]) =>
      (window as unknown as { __shell: { emit: (e: string, p: unknown) => void } }).__shell.emit(name, value),
    [event, payload] as const,
  );
