// The update section in Debian's Chromium, its backend played by a scripted
// window.brivonShell: shown under the sign-in form, it checks once at load,
// follows the download's progress and comes back with the backend's
// sentence when an install fails.

import { expect, test, type Page } from '@playwright/test';
import { installShell, shellCalls, type UpdateScript } from '../support/shell';

const FOUND = {
  currentVersion: '0.1.0',
  configured: true,
  update: { version: '0.2.0', notes: 'Smoother brushes and a calmer timeline.' },
};

async function open(page: Page, update: UpdateScript) {
  await installShell(page, { update });
  await page.goto('/index.html');
  await expect(page.locator('.app')).toHaveAttribute('data-mode', 'signed-out');
  return page.getByRole('region', { name: 'Updates' });
}

test('a build without an updater says so', async ({ page }) => {
  const section = await open(page, {});
  await expect(section.getByRole('status')).toHaveText('Updates aren’t configured in this build.');
  await expect(section.getByText('Brivon Kelmar · 0.1.0')).toBeVisible();
  await expect(section.getByRole('button', { name: 'Update and restart' })).toHaveCount(0);
  await expect(
    section.getByText('Brivon checks at launch. Updates install and restart the app when you choose.'),
  ).toBeVisible();
  expect(await shellCalls(page, 'check_recorder_update')).toHaveLength(1);
});

test('an update found at launch downloads with a percentage, installs and restarts', async ({ page }) => {
  // Each step stays longer than the longest pause between the checks below.
  const section = await open(page, { check: FOUND, chunks: [400, 400, 200], chunkMs: 1500 });
  await expect(section.getByRole('status')).toHaveText('Version 0.2.0 is available.');
  await expect(section.getByText('Smoother brushes and a calmer timeline.')).toBeVisible();
  await section.getByRole('button', { name: 'Update and restart' }).click();

  const bar = section.getByRole('progressbar', { name: 'Update download' });
  await expect(section.getByRole('status')).toHaveText('Downloading update · 40%');
  await expect(bar).toHaveAttribute('value', '40');
  await expect(section.getByRole('button', { name: 'Updating…' })).toBeDisabled();
  await expect(section.getByRole('button', { name: 'Check for updates' })).toBeDisabled();
  await expect(section.getByRole('status')).toHaveText('Installing update…');
  await expect(bar).toHaveAttribute('value', '100');
  expect(await shellCalls(page, 'install_recorder_update')).toHaveLength(1);
});

test('without a length the download shows no percentage, and a failure comes back to retry', async ({ page }) => {
  const failure = 'The update could not be downloaded or verified. Try again.';
  const section = await open(page, { check: FOUND, chunks: [300, 300], announced: false, chunkMs: 500, failure });
  await section.getByRole('button', { name: 'Update and restart' }).click();
  await expect(section.getByRole('status')).toHaveText('Downloading update…');
  await expect(section.getByRole('progressbar', { name: 'Update download' })).not.toHaveAttribute('value');
  await expect(section.getByRole('alert')).toHaveText(failure);
  await expect(section.getByRole('status')).toHaveText('Version 0.2.0 is available.');
  await expect(section.getByRole('button', { name: 'Update and restart' })).toBeEnabled();
});

test('a download can be cancelled, which leaves the update available without an error', async ({ page }) => {
  const section = await open(page, { check: FOUND, chunks: [100, 100, 100, 100, 100, 100], chunkMs: 1500 });
  await section.getByRole('button', { name: 'Update and restart' }).click();
  await expect(section.getByRole('status')).toHaveText(/Downloading update/);
  await section.getByRole('button', { name: 'Cancel' }).click();
  await expect(section.getByRole('status')).toHaveText('Version 0.2.0 is available.');
  await expect(section.getByRole('alert')).toHaveCount(0);
  await expect(section.getByRole('button', { name: 'Cancel' })).toHaveCount(0);
  await expect(section.getByRole('button', { name: 'Update and restart' })).toBeEnabled();
  expect(await shellCalls(page, 'cancel_recorder_update')).toHaveLength(1);
});
