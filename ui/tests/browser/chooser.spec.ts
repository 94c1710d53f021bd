// The chooser surface previewed in a plain browser: fixed sample windows.

import { expect, test } from '@playwright/test';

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
