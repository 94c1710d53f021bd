import { defineConfig } from 'vitest/config';
import type { Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// Build-time settings: the build of the desktop program hands in the same
// values its backend is compiled with, so the two can never disagree. The
// defaults are the local stand-in services (tools/devserver).
const settings = {
  webOrigin: process.env.BRIVON_WEB_ORIGIN || 'http://127.0.0.1:3000',
  authUrl: process.env.BRIVON_AUTH_URL || 'http://127.0.0.1:54321',
  authKey: process.env.BRIVON_AUTH_PUBLISHABLE_KEY || 'sb_publishable_brivon_devserver_local_stand_in',
};

// The page is served from the program's own scheme, same-origin: the
// crossorigin attribute Vite adds to its tags only asks for a CORS check
// that a custom scheme need not answer.
function sameOriginTags(): Plugin {
  return {
    name: 'brivon-same-origin-tags',
    transformIndexHtml: (html) => html.replace(/ crossorigin(="[^"]*")?/g, ''),
  };
}

export default defineConfig({
  base: './',
  plugins: [react(), sameOriginTags()],
  define: {
    __BRIVON_SETTINGS__: JSON.stringify(settings),
  },
  build: {
    outDir: process.env.BRIVON_UI_OUT_DIR || 'dist',
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: false,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        // One script and one style sheet under fixed names; fonts beside them.
        inlineDynamicImports: true,
        entryFileNames: 'assets/index.js',
        assetFileNames: (info) => (info.names?.[0]?.endsWith('.css') ? 'assets/index.css' : 'assets/[name][extname]'),
      },
    },
  },
  server: {
    proxy: { '/api': settings.webOrigin },
  },
  preview: {
    port: 4173,
    strictPort: true,
    // A plain-browser preview reaches the web application relative to the page.
    proxy: { '/api': settings.webOrigin },
  },
  test: {
    include: ['src/**/*.test.ts', 'tests/**/*.test.ts'],
    testTimeout: 20_000,
    environment: 'node',
  },
});
