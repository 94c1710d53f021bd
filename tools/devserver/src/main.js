#!/usr/bin/env node
// Runs the stand-in web application and sign-in service until interrupted.
// The first line on standard output is JSON naming both addresses, so that a
// test that picked free ports learns them.

import { DEMO_EMAIL } from './store.js';
import { parseOptions, USAGE } from './options.js';
import { startDevServer } from './server.js';

let options;
try {
  options = parseOptions(process.argv.slice(2), process.env);
} catch (error) {
  console.error(`brivon-devserver: ${error.message}\n${USAGE}`);
  process.exit(2);
}
if (options.help) {
  console.log(USAGE);
  process.exit(0);
}

const server = await startDevServer(options);
console.log(JSON.stringify({
  web: server.webOrigin, auth: server.authOrigin, authUrl: server.authUrl, tsa: server.tsaUrl, tsaCa: server.tsaCaFile,
  testMode: options.testMode,
}));
console.log(`Web application at ${server.webOrigin}, sign-in service at ${server.authUrl}`);
console.log(`Time-stamping authority at ${server.tsaUrl}, its root certificate in ${server.tsaCaFile}`);
console.log(`Demo account: ${DEMO_EMAIL} (password from --demo-password, default "brivon-demo")`);
if (options.testMode) console.log('Test mode is on: replies can be scripted under /__test/.');

const stop = () => server.close().then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
