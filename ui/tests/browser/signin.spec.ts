// The sign-in form in a plain browser, its sign-in service answered by the
// stand-in server (the page's build names the default address; requests to
// it are passed on to the stand-in on its free port).

import { expect, test, type Page } from '@playwright/test';
import { startDevServer, type DevServer } from '../support/devserver';

const BUILT_AUTH = 'http://127.0.0.1:54321';
let server: DevServer;

test.beforeAll(async () => {
  server = await startDevServer();
});
test.afterAll(async () => {
  await server?.stop();
});
// A signed-in library is still fetching its pictures when a test ends.
test.afterEach(async ({ page }) => {
  await page.unrouteAll({ behavior: 'ignoreErrors' });
});

async function open(page: Page, delayMs = 0) {
  await page.route(`${BUILT_AUTH}/**`, async (route) => {
    if (delayMs) await new Promise((resolve) => setTimeout(resolve, delayMs));
    const url = route.request().url().replace(BUILT_AUTH, server.auth);
    await route.fulfill({ response: await route.fetch({ url }) });
  });
  // Outside the program the page reaches the web application relative to
  // itself; those calls go to the stand-in too.
  await page.route('**/api/**', async (route) => {
    const asked = new URL(route.request().url());
    await route.fulfill({ response: await route.fetch({ url: server.web + asked.pathname + asked.search }) });
  });
  await page.goto('/index.html?preview=panel');
  await expect(page.getByRole('heading', { name: 'Welcome back' })).toBeVisible();
}

test('the form starts empty with the e-mail field focused and Log in disabled', async ({ page }) => {
  await open(page);
  const email = page.getByRole('textbox', { name: 'Email' });
  await expect(email).toBeFocused();
  await expect(email).toHaveAttribute('type', 'email');
  await expect(email).toHaveAttribute('autocomplete', 'username');
  await expect(email).toHaveAttribute('autocapitalize', 'none');
  await expect(page.getByPlaceholder('Password')).toHaveAttribute('autocomplete', 'current-password');
  const logIn = page.getByRole('button', { name: 'Log in' });
  await expect(logIn).toBeDisabled();
  await email.fill('   ');
  await page.getByPlaceholder('Password').fill('secret');
  await expect(logIn).toBeDisabled();
  await email.fill('a@b.c');
  await expect(logIn).toBeEnabled();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');
  await expect(page.locator('html')).toHaveAttribute('data-glass', 'on');
  await expect(page.locator('.app')).toHaveAttribute('data-mode', 'signed-out');
});

test('the password can be shown and hidden', async ({ page }) => {
  await open(page);
  const password = page.getByPlaceholder('Password');
  await password.fill('brivon-demo');
  await expect(password).toHaveAttribute('type', 'password');
  await page.getByRole('button', { name: 'Show password' }).click();
  await expect(password).toHaveAttribute('type', 'text');
  await page.getByRole('button', { name: 'Hide password' }).click();
  await expect(password).toHaveAttribute('type', 'password');
});

test.describe('refusals and checks', () => {
  const cases: Array<[string, string, string]> = [
    ['demo@brivon', 'brivon-demo', 'Enter a valid email address.'],
    ['demo@brivon.test', '12345', 'Use at least 6 characters.'],
    ['demo@brivon.test', 'not-the-password', "That email and password don't match."],
    ['unconfirmed@brivon.test', 'brivon-demo', 'Check your email to confirm this account.'],
  ];
  for (const [email, password, text] of cases) {
    test(`${email} with ${password.length} characters: ${text}`, async ({ page }) => {
      await open(page);
      await page.getByRole('textbox', { name: 'Email' }).fill(email);
      await page.getByPlaceholder('Password').fill(password);
      await page.getByPlaceholder('Password').press('Enter');
      await expect(page.getByRole('alert')).toHaveText(text);
    });
  }
});

test('Log in reads "Please wait" while busy, then the panel opens with the library', async ({ page }) => {
  await open(page, 600);
  await page.getByRole('textbox', { name: 'Email' }).fill('  Demo@Brivon.test ');
  await page.getByPlaceholder('Password').fill('brivon-demo');
  await page.getByRole('button', { name: 'Log in' }).click();
  const busy = page.getByRole('button', { name: 'Please wait' });
  await expect(busy).toBeDisabled();
  await expect(page.getByRole('button', { name: 'Forgot password?' })).toBeDisabled();
  await expect(page.locator('.app')).toHaveAttribute('data-mode', 'home');
  await expect(page.locator('.app')).toHaveClass('app player');
  await expect(page.locator('.row-title')).toHaveText(['Untitled Sketch', 'Night Market', 'Morning Harbour'], {
    useInnerText: true,
  });
});

test('a reset mail for an unknown address gives the same notice', async ({ page }) => {
  await open(page);
  await page.getByRole('button', { name: 'Forgot password?' }).click();
  await expect(page.getByRole('alert')).toHaveText('Enter your email first.');
  await page.getByRole('textbox', { name: 'Email' }).fill('Someone.Else@Brivon.test');
  await page.getByRole('button', { name: 'Forgot password?' }).click();
  // The form's own status line: the update section under it has one too.
  await expect(page.getByRole('status').and(page.locator('.signin-notice'))).toHaveText(
    'If an account exists for someone.else@brivon.test, a reset link is on its way.',
  );
  await expect(page.locator('.signin-error')).toBeEmpty();
});
