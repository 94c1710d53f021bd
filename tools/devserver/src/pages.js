// The web application's pages that the recorder opens in the browser.

const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function page(title, body) {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(title)} · Brivon</title>
<style>body{font-family:system-ui,sans-serif;max-width:40rem;margin:3rem auto;padding:0 1rem;color:#222}
li{margin:.4rem 0}input{display:block;margin:.5rem 0;padding:.4rem;width:100%}button{padding:.5rem 1rem}</style>
</head><body><h1>${escapeHtml(title)}</h1>
${body}
</body></html>`;
}

export function signupPage(notice = '') {
  return page('Create your Brivon account', `${notice ? `<p role="status">${escapeHtml(notice)}</p>` : ''}
<form method="post" action="/signup">
<label>Email<input name="email" type="email" autocomplete="username" required></label>
<label>Password<input name="password" type="password" autocomplete="new-password" minlength="6" required></label>
<button>Sign up</button></form>`);
}

export function libraryPage(artworks) {
  const rows = artworks.map((a) => `<li><a href="/library/${encodeURIComponent(a.id)}">${escapeHtml(a.title)}</a>` +
    `${a.published ? ' (published)' : ''} — ${a.segments.length} segment(s)</li>`).join('\n');
  return page('Library', `<ul>${rows || '<li>No artworks yet.</li>'}</ul>`);
}

export function artworkPage(artwork) {
  const segments = artwork.segments.map((s) => `<li>${escapeHtml(s.source)} — ${escapeHtml(s.seconds)} s, recorded ${escapeHtml(s.recordedAt)}</li>`).join('\n');
  const process = artwork.process ? `<p>Process time-lapse: ${escapeHtml(artwork.process.minutes)} minutes from ${artwork.process.takes.length} clip(s).</p>` : '';
  return page(artwork.title, `<p><a href="/library">Library</a></p>${process}<h2>Segments</h2><ul>${segments || '<li>None yet.</li>'}</ul>`);
}

export function notFoundPage() {
  return page('Not found', '<p>There is no such page.</p>');
}

// The password-reset return address. The sign-in service's link lands here
// with the session in the address fragment; the form sets the new password.
export function authCallbackPage(authUrl, publishableKey) {
  return page('Choose a new password', `<p id="notice" role="status"></p>
<form id="reset" hidden>
<label>New password<input id="password" type="password" autocomplete="new-password" minlength="6" required></label>
<button>Save password</button></form>
<script>
const params = new URLSearchParams(location.hash.slice(1));
const notice = document.getElementById('notice');
const form = document.getElementById('reset');
const next = new URLSearchParams(location.search).get('next') || '/library';
if (params.get('error_description')) notice.textContent = params.get('error_description');
else if (params.get('type') !== 'recovery' || !params.get('access_token')) notice.textContent = 'This link is not a password-reset link.';
else form.hidden = false;
form.addEventListener('submit', async (event) => {
  event.preventDefault();
  const reply = await fetch(${JSON.stringify(authUrl)} + '/user', {
    method: 'PUT',
    headers: { 'content-type': 'application/json', apikey: ${JSON.stringify(publishableKey)}, authorization: 'Bearer ' + params.get('access_token') },
    body: JSON.stringify({ password: document.getElementById('password').value }),
  });
  const body = await reply.json().catch(() => ({}));
  notice.textContent = reply.ok ? 'Your password was changed. You can sign in to Brivon now.' : (body.message || body.msg || 'The password could not be changed.');
  if (reply.ok) { form.hidden = true; history.replaceState(null, '', next.startsWith('/') ? next : '/'); }
});
</script>`);
}
