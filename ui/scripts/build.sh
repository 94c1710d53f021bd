#!/usr/bin/env bash
# Builds the user interface into the folder named by BRIVON_UI_OUT_DIR (or
# dist/). Installs the npm packages first when the lock file is newer than
# the last install; never downloads a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
exec node node_modules/vite/bin/vite.js build --logLevel warn
