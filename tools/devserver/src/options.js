// Command-line and environment options of the stand-in server.
//
// Every value has a default that matches what the program is built against:
// the web application on port 3000, the sign-in service on port 54321, and
// the publishable key below. Test mode is only ever on when asked for.

export const DEFAULT_PUBLISHABLE_KEY = 'sb_publishable_brivon_devserver_local_stand_in';

const FLAGS = {
  '--web-port': ['webPort', 'BRIVON_DEVSERVER_WEB_PORT', 3000, 'port'],
  '--auth-port': ['authPort', 'BRIVON_DEVSERVER_AUTH_PORT', 54321, 'port'],
  '--tsa-port': ['tsaPort', 'BRIVON_DEVSERVER_TSA_PORT', 0, 'port'],
  '--tsa-dir': ['tsaDir', 'BRIVON_DEVSERVER_TSA_DIR', null, 'text'],
  '--token-ttl-seconds': ['tokenTtlSeconds', 'BRIVON_DEVSERVER_TOKEN_TTL_SECONDS', 3600, 'count'],
  '--publishable-key': ['publishableKey', 'BRIVON_DEVSERVER_PUBLISHABLE_KEY', DEFAULT_PUBLISHABLE_KEY, 'text'],
  '--demo-password': ['demoPassword', 'BRIVON_DEVSERVER_DEMO_PASSWORD', 'brivon-demo', 'text'],
  '--uploads-dir': ['uploadsDir', 'BRIVON_DEVSERVER_UPLOADS_DIR', null, 'text'],
};

export const USAGE = `Usage: node src/main.js [options]
  --web-port N            web application port (default 3000; 0 picks a free one)
  --auth-port N           sign-in service port (default 54321; 0 picks a free one)
  --tsa-port N            time-stamping authority port (default 0: a free one; 3318 for a build
                          that names the stand-in as its authority)
  --tsa-dir DIR           keep the authority's certificate chain in DIR (made when missing)
                          instead of a fresh one for every start
  --token-ttl-seconds N   access token lifetime (default 3600)
  --publishable-key K     the key sign-in requests must carry
  --demo-password P       password of the seeded demo account (default brivon-demo)
  --uploads-dir DIR       keep accepted uploads in DIR (default: hash and discard)
  --test-mode             let tests script replies under /__test (never on by default)
Each option may also be given as an environment variable, for example
BRIVON_DEVSERVER_WEB_PORT=3001.`;

function parseValue(kind, text, name) {
  if (kind === 'text') {
    if (text === '') throw new Error(`${name} needs a value`);
    return text;
  }
  if (!/^\d{1,5}$/.test(text)) throw new Error(`${name} needs a whole number`);
  const value = Number(text);
  if (kind === 'port' && value > 65535) throw new Error(`${name} must be at most 65535`);
  if (kind === 'count' && value < 1) throw new Error(`${name} must be at least 1`);
  return value;
}

export function parseOptions(argv, env = {}) {
  const options = { testMode: false };
  for (const [flag, [key, envName, fallback, kind]] of Object.entries(FLAGS)) {
    options[key] = env[envName] !== undefined && env[envName] !== '' ? parseValue(kind, env[envName], envName) : fallback;
    void flag;
  }
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--test-mode') {
      options.testMode = true;
    } else if (arg === '--help' || arg === '-h') {
      options.help = true;
    } else if (FLAGS[arg]) {
      const [key, , , kind] = FLAGS[arg];
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      options[key] = parseValue(kind, argv[++i], arg);
    } else {
      throw new Error(`unknown option ${arg}`);
    }
  }
  return options;
}
