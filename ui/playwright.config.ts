import { defineConfig } from '@playwright/test';

// Browser tests of the built page in Debian's Chromium; no browser is ever
// downloaded. The page is the one the desktop build embeds, served as is.
const port = Number(process.env.BRIVON_UI_PREVIEW_PORT || 4173);
const dist = process.env.BRIVON_UI_DIST || '../build/src/shell/ui-dist';

export default defineConfig({
  testDir: 'tests/browser',
  timeout: 30_000,
  fullyParallel: false,
  workers: 1,
  reporter: [['list']],
  use: {
    baseURL: `http://127.0.0.1:${port}`,
    viewport: { width: 1040, height: 680 },
    launchOptions: { executablePath: process.env.BRIVON_CHROMIUM || '/usr/bin/chromium' },
  },
  webServer: {
    command: `node node_modules/vite/bin/vite.js preview --outDir ${dist} --port ${port} --strictPort --host 127.0.0.1`,
    url: `http://127.0.0.1:${port}/index.html`,
    reuseExistingServer: false,
    timeout: 60_000,
  },
});
