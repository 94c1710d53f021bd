// The page's one way into the desktop shell: window.brivonShell.
//
// Injected before any page script. Every call goes to the shell as one JSON
// message and is answered later through window.__brivonBridge.settle; events
// arrive through window.__brivonBridge.deliver. Both run on the shell's UI
// thread, so the page never waits on the backend.
//
//   invoke(command, args)         Promise of the result; rejects with {code, message}: the
//                                 failure's stable code and its sentence (every call below
//                                 but fetch fails the same way)
//   listen(event, handler)        Promise of a function that stops listening;
//                                 handler receives {event, payload}
//   emit(event, payload)          to every window
//   emitTo(label, event, payload) to one window, for example "chooser-confirm" to "main"
//   label                         this window's label: "main" or "chooser"
//   window.close() / startDragging() / isVisible() / setTheme("dark")
//   fetch(input, init)            like the browser's fetch, performed by the backend
//   openUrl(address)              http, https, mailto and tel addresses, in the default application
//   convertFileSrc(path)          the local-file address of an absolute path
(() => {
  'use strict';
  if (window.brivonShell) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brivon;
  if (!channel) return;

  const LABEL = '__BRIVON_LABEL__';
  const FILE_PREFIX = 'brivon-file://localhost/';
  const EVENT_NAME = /^[a-z0-9]+(-[a-z0-9]+)*$/;

  // Ids carry a per-page token, so answers meant for an earlier page that
  // was reloaded can never settle this page's calls.
  const token = (typeof crypto !== 'undefined' && crypto.randomUUID)
    ? crypto.randomUUID()
    : String(Date.now()) + String(Math.random()).slice(2);
  let counter = 0;
  const pending = new Map();
  const listeners = new Map();

  function post(message) {
    channel.postMessage(JSON.stringify(message));
  }

  function nextId() {
    return token + ':' + (++counter);
  }

  function request(kind, fields, id = nextId()) {
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        post(Object.assign({ kind, id }, fields));
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });
  }

  function toBase64(bytes) {
    let binary = '';
    const chunk = 0x8000;
    for (let i = 0; i < bytes.length; i += chunk) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
    }
    return btoa(binary);
  }

  function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function checkEvent(event) {
    if (typeof event !== 'string' || !EVENT_NAME.test(event)) {
      throw new TypeError('An event name is lower-case words joined by "-".');
    }
  }

  function invoke(command, args) {
    if (typeof command !== 'string') {
      return Promise.reject(Object.freeze({ code: 'bad-arguments', message: 'A command name is a text.' }));
    }
    const value = args === undefined ? {} : args;
    return request('invoke', { cmd: command, args: value });
  }

  function listen(event, handler) {
    try {
      checkEvent(event);
    } catch (error) {
      return Promise.reject(error);
    }
    if (typeof handler !== 'function') return Promise.reject(new TypeError('A listener is a function.'));
    let set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    const entry = { handler };
    set.add(entry);
    return Promise.resolve(() => {
      const current = listeners.get(event);
      if (current) current.delete(entry);
    });
  }

  function emitTo(label, event, payload) {
    try {
      checkEvent(event);
    } catch (error) {
      return Promise.reject(error);
    }
    return request('emit', { to: label === null || label === undefined ? null : String(label), event,
      payload: payload === undefined ? null : payload });
  }

  const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

  async function shellFetch(input, init) {
    const req = new Request(input, init);
    if (req.signal && req.signal.aborted) throw new DOMException('The request was aborted.', 'AbortError');
    const hasBody = req.method !== 'GET' && req.method !== 'HEAD';
    const body = hasBody ? new Uint8Array(await req.arrayBuffer()) : null;
    const headers = [];
    req.headers.forEach((value, name) => headers.push([name, value]));
    const message = {
      method: req.method,
      url: req.url,
      headers,
      body: body === null ? null : toBase64(body),
      redirect: req.redirect || 'follow',
    };
    const id = nextId();
    const answer = request('http', message, id);
    const signal = req.signal;
    let onAbort = null;
    const aborted = new Promise((_, reject) => {
      if (!signal) return;
      onAbort = () => {
        pending.delete(id);
        try {
          post({ kind: 'http-abort', id: nextId(), target: id });
        } catch (_) {
          // The shell is gone; nothing is left to cancel.
        }
        reject(new DOMException('The request was aborted.', 'AbortError'));
      };
      signal.addEventListener('abort', onAbort, { once: true });
    });
    let result;
    try {
      result = await Promise.race([answer.catch((failure) => { throw new TypeError(failure.message); }), aborted]);
    } finally {
      if (signal && onAbort) signal.removeEventListener('abort', onAbort);
    }
    const status = result.status;
    const bytes = NULL_BODY_STATUS.has(status) ? null : fromBase64(result.body);
    const response = new Response(bytes, {
      status: status >= 200 && status <= 599 ? status : 502,
      statusText: result.statusText,
      headers: result.headers,
    });
    Object.defineProperty(response, 'url', { value: result.url });
    Object.defineProperty(response, 'redirected', { value: result.redirected });
    return response;
  }

  const windowOps = Object.freeze({
    close: () => request('window', { op: 'close' }),
    startDragging: () => request('window', { op: 'startDragging' }),
    isVisible: () => request('window', { op: 'isVisible' }),
    setTheme: (theme) => request('window', { op: 'setTheme', theme: theme === undefined ? null : theme }),
  });

  const shell = Object.freeze({
    label: LABEL,
    invoke,
    listen,
    emit: (event, payload) => emitTo(null, event, payload),
    emitTo,
    window: windowOps,
    fetch: shellFetch,
    openUrl: (address) => request('open', { url: String(address) }),
    convertFileSrc: (path) => FILE_PREFIX + encodeURIComponent(String(path)),
  });

  const bridge = Object.freeze({
    settle(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value);
      else call.reject(Object.freeze({ code: String(value && value.code), message: String(value && value.message) }));
    },
    deliver(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const entry of Array.from(set)) {
        try {
          entry.handler({ event, payload });
        } catch (error) {
          setTimeout(() => { throw error; });
        }
      }
    },
  });

  Object.defineProperty(window, '__brivonBridge', { value: bridge });
  Object.defineProperty(window, 'brivonShell', { value: shell, enumerable: true });
})();
