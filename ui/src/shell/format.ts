// Formatting rules shared by the panel, the tray and the sync flows.

const pad2 = (n: number) => String(n).padStart(2, '0');
const wholeSeconds = (ms: number) => (Number.isFinite(ms) ? Math.max(0, Math.floor(ms / 1000)) : 0);
const roundedSeconds = (s: number) => (Number.isFinite(s) ? Math.max(0, Math.round(s)) : 0);

// mm:ss of floored whole seconds; minutes are never wrapped into hours.
export function recordingClock(ms: number): string {
  const s = wholeSeconds(ms);
  return `${pad2(Math.floor(s / 60))}:${pad2(s % 60)}`;
}

// h:mm:ss from one hour on, else mm:ss.
export function trayClock(ms: number): string {
  const s = wholeSeconds(ms);
  if (s >= 3600) return `${Math.floor(s / 3600)}:${pad2(Math.floor((s % 3600) / 60))}:${pad2(s % 60)}`;
  return `${pad2(Math.floor(s / 60))}:${pad2(s % 60)}`;
}

// m:ss of rounded seconds.
export function clipLength(seconds: number): string {
  const s = roundedSeconds(seconds);
  return `${Math.floor(s / 60)}:${pad2(s % 60)}`;
}

// h:mm:ss from one hour on, else m:ss.
export function longLength(seconds: number): string {
  const s = roundedSeconds(seconds);
  if (s >= 3600) return `${Math.floor(s / 3600)}:${pad2(Math.floor((s % 3600) / 60))}:${pad2(s % 60)}`;
  return clipLength(s);
}

// Whole megabytes below a gigabyte; gigabytes with one decimal (".0"
// dropped) below ten, whole ones from there. Decimal units throughout.
export function sizeText(bytes: number): string {
  const b = Number.isFinite(bytes) ? Math.max(0, bytes) : 0;
  if (b < 1e9) return `${Math.round(b / 1e6)} MB`;
  const gb = b / 1e9;
  if (gb >= 10) return `${Math.round(gb)} GB`;
  return `${String(Math.round(gb * 10) / 10)} GB`;
}

const DAY_MS = 86_400_000;

function localMidnight(ms: number): number {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

// "just now", minutes or hours ago on the same local day, else whole
// calendar days between local midnights.
export function relativeTime(moment: number, now: number): string {
  if (!Number.isFinite(moment) || !Number.isFinite(now)) return '';
  const diff = now - moment;
  if (diff < 60_000) return 'just now';
  const days = Math.round((localMidnight(now) - localMidnight(moment)) / DAY_MS);
  if (days <= 0) {
    const minutes = Math.floor(diff / 60_000);
    if (minutes < 60) return minutes === 1 ? '1 minute ago' : `${minutes} minutes ago`;
    const hours = Math.floor(minutes / 60);
    return hours === 1 ? '1 hour ago' : `${hours} hours ago`;
  }
  return days === 1 ? 'yesterday' : `${days} days ago`;
}

const exactFormat = new Intl.DateTimeFormat('en-US', {
  month: 'short',
  day: 'numeric',
  year: 'numeric',
  hour: 'numeric',
  minute: '2-digit',
});

// For example "Sep 12, 2026, 3:05 PM"; empty for an invalid time.
export function exactTime(ms: number): string {
  if (!Number.isFinite(ms)) return '';
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return '';
  return exactFormat.format(date);
}

export function phaseName(phase: string): string {
  switch (phase) {
    case 'save':
      return 'Saving';
    case 'read':
      return 'Reading';
    case 'lapse':
      return 'Time-lapse';
    default:
      return 'Syncing';
  }
}

export function clipCount(n: number): string {
  if (n === 0) return 'No clips yet';
  return n === 1 ? '1 clip' : `${n} clips`;
}

// The page's platform: "mac" when the browser's platform (else its user
// agent) names one, else "win".
export function platformOf(platform: string | undefined, userAgent: string): 'mac' | 'win' {
  const source = platform ? platform : userAgent;
  return /mac/i.test(source) ? 'mac' : 'win';
}

export function thisComputer(os: 'mac' | 'win'): string {
  return os === 'mac' ? 'this Mac' : 'this PC';
}
