// The account's rules, free of any service so they can be checked alone.

export const TEXTS = {
  badEmail: 'Enter a valid email address.',
  resetNeedsEmail: 'Enter your email first.',
  shortPassword: 'Use at least 6 characters.',
  notConfirmed: 'Check your email to confirm this account.',
  tooMany: 'Too many attempts. Wait a moment and try again.',
  noMatch: "That email and password don't match.",
  notConfigured: 'Sign in is not configured.',
  signInRequired: 'Sign in required.',
  addressRefused: 'Brivon may not connect to that address.',
  unreachable: 'The server could not be reached. Check your connection and try again.',
} as const;

// The desktop shell's own sentences for a request that never reached the
// service: shown as they are, never taken for a wrong password.
const SHELL_FAILURES: ReadonlySet<string> = new Set([TEXTS.addressRefused, TEXTS.unreachable]);

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export const normaliseEmail = (typed: string) => typed.trim().toLowerCase();
export const isEmail = (address: string) => EMAIL.test(address);
export const MIN_PASSWORD = 6;

export interface Refusal {
  code?: string | undefined;
  status?: number | undefined;
  message?: string | undefined;
}

const RATE_LIMITS = new Set(['over_request_rate_limit', 'over_email_send_rate_limit', 'over_sms_send_rate_limit']);

// The sentence shown for a refusal of the sign-in service, by the service's
// error code (and a 429 status for a limit without one); its own words are
// never read. A request that failed before any answer (status 0) with one of
// the shell's sentences shows that sentence.
export function refusalText(refusal: Refusal | null | undefined): string {
  const message = refusal?.message ?? '';
  if (refusal?.status === 0 && SHELL_FAILURES.has(message)) return message;
  const code = refusal?.code ?? '';
  if (code === 'email_not_confirmed') return TEXTS.notConfirmed;
  if (RATE_LIMITS.has(code) || refusal?.status === 429) return TEXTS.tooMany;
  if (code === 'weak_password') return TEXTS.shortPassword;
  return TEXTS.noMatch;
}

export interface SessionLike {
  access_token: string;
  expires_at?: number | undefined;
}

// A session may be used as it is while it has more than 30 seconds left.
export const REFRESH_MARGIN_MS = 30_000;

export function needsRefresh(session: SessionLike, now: number): boolean {
  const expiresMs = (session.expires_at ?? 0) * 1000;
  return !(expiresMs - now > REFRESH_MARGIN_MS);
}

export interface Profile {
  displayName: string;
  avatarUrl: string;
}

export function accountName(profile: Profile | null, email: string): string {
  return profile?.displayName || email;
}

export function initialOf(profile: Profile | null, email: string): string {
  const name = profile?.displayName?.trim() || email;
  return (name[0] ?? '').toUpperCase();
}

export function avatarAddress(profile: Profile | null, webOrigin: string): string {
  const url = profile?.avatarUrl ?? '';
  if (!url) return '';
  return url.startsWith('http') ? url : webOrigin + url;
}

// The address an artwork picture is fetched from; pictures of the stills
// service are asked for 1200 pixels wide.
export function pictureAddress(imagePath: string, webOrigin: string): string {
  const address = imagePath.startsWith('http') ? imagePath : webOrigin + imagePath;
  try {
    const url = new URL(address);
    if (url.pathname.includes('/api/stills/')) {
      url.searchParams.set('w', '1200');
      return url.toString();
    }
  } catch {
    // Not an absolute address: fetched as it is and left to fail.
  }
  return address;
}
