// The sign-in form. A successful sign-in changes the session; the panel
// moves on from that change alone.

import { useState, type FormEvent, type ReactNode } from 'react';
import { settings } from '../settings';
import { openAddress } from '../shell/http';
import { Icon } from '../components/Icon';
import { resetNotice, sendPasswordReset, signIn } from './auth';
import './SignIn.css';

export function SignIn({ footer }: { footer?: ReactNode }) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');

  const canSubmit = !busy && email.trim() !== '' && password !== '';

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (!canSubmit) return;
    setBusy(true);
    setError('');
    const outcome = await signIn(email, password);
    setBusy(false);
    if (!outcome.ok) {
      setError(outcome.error);
      return;
    }
    setEmail(outcome.email);
    setPassword('');
  }

  async function forgot() {
    if (busy) return;
    setNotice('');
    setBusy(true);
    setError('');
    const outcome = await sendPasswordReset(email);
    setBusy(false);
    if (!outcome.ok) {
      setError(outcome.error);
      return;
    }
    setNotice(resetNotice(outcome.email));
  }

  return (
    <form className="signin" onSubmit={submit} noValidate>
      <h1 className="signin-title">Welcome back</h1>
      <p className="signin-lede">Sign in with your Brivon account.</p>
      <div className="signin-fields">
        <input
          className="field"
          type="email"
          name="email"
          placeholder="Email"
          aria-label="Email"
          autoComplete="username"
          autoCapitalize="none"
          autoCorrect="off"
          spellCheck={false}
          autoFocus
          value={email}
          onChange={(event) => setEmail(event.target.value)}
        />
        <div className="password">
          <input
            className="field"
            type={showPassword ? 'text' : 'password'}
            name="password"
            placeholder="Password"
            aria-label="Password"
            autoComplete="current-password"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
          <button
            type="button"
            className="password-toggle"
            aria-label={showPassword ? 'Hide password' : 'Show password'}
            data-tip={showPassword ? 'Hide password' : 'Show password'}
            onClick={() => setShowPassword((shown) => !shown)}
          >
            <Icon name={showPassword ? 'eyeOff' : 'eye'} />
          </button>
        </div>
      </div>
      <button type="submit" className="btn btn-primary btn-lg btn-block" disabled={!canSubmit}>
        {busy ? 'Please wait' : 'Log in'}
      </button>
      <p className="line-error signin-error" role="alert">
        {error}
      </p>
      <p className="line-notice signin-notice" role="status">
        {notice}
      </p>
      <div className="signin-links">
        <button type="button" className="link" disabled={busy} onClick={forgot}>
          Forgot password?
        </button>
        <span className="signin-new">
          New here?{' '}
          <a
            className="link"
            href={`${settings.webOrigin}/signup`}
            onClick={(event) => {
              event.preventDefault();
              openAddress(`${settings.webOrigin}/signup`);
            }}
          >
            Sign up
          </a>
        </span>
      </div>
      {footer}
    </form>
  );
}
