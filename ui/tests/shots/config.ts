import { defineConfig } from '@playwright/test';
import base from '../../playwright.config';
export default defineConfig({
  ...base,
  testDir: '.',
  timeout: 60_000,
  webServer: { ...(base.webServer as object), cwd: `${import.meta.dirname}/../..` } as never,
});
