// Scripted replies for tests. Only reachable when the server was started with
// --test-mode: a test registers a rule for a method and path, and the next
// matching request is answered by the rule instead of the service:
//   "reply"    the given status and body, after reading the request (at
//              bytesPerSecond when that is given)
//   "stall"    read nothing more and never answer
//   "trickle"  read the request and then answer, both at bytesPerSecond
//              (default 200, well below 1 KB/s)
//   "hold"     the service reads and answers the request, but its reply is
//              held back until POST /__test/release names the rule (or all
//              rules), or for delayMs when that is given
// A rule with "after" lets that many matching requests through to the
// service first (the third upload fails: after 2).

import { drain, sendText } from './http-util.js';

export class TestMode {
  constructor() {
    this.rules = [];
    this.requests = [];
    this.uploads = [];
    this.nextId = 1;
    // Replies held back, by rule: each entry sends its reply.
    this.held = new Map();
  }

  addRule(asked) {
    const behaviour = asked.behaviour ?? 'reply';
    if (!['reply', 'stall', 'trickle', 'hold'].includes(behaviour)) throw new Error('unknown behaviour');
    if (typeof asked.path !== 'string' || !asked.path.startsWith('/')) throw new Error('path must start with "/"');
    const rule = {
      id: this.nextId++,
      service: asked.service ?? 'web',
      method: asked.method ? String(asked.method).toUpperCase() : null,
      path: asked.path,
      behaviour,
      status: Number.isInteger(asked.status) ? asked.status : 200,
      body: typeof asked.body === 'string' ? asked.body : asked.body === undefined ? '' : JSON.stringify(asked.body),
      contentType: asked.contentType ?? (typeof asked.body === 'string' ? 'text/plain; charset=utf-8' : 'application/json'),
      bytesPerSecond: asked.bytesPerSecond === undefined ? null : Math.max(1, Number(asked.bytesPerSecond) || 1),
      remaining: Number.isInteger(asked.times) && asked.times > 0 ? asked.times : 1,
      after: Number.isInteger(asked.after) && asked.after > 0 ? asked.after : 0,
      delayMs: Number.isInteger(asked.delayMs) && asked.delayMs > 0 ? asked.delayMs : null,
    };
    this.rules.push(rule);
    return rule.id;
  }

  clear() {
    this.rules = [];
  }

  // Sends the replies held for the rule, or for every rule; how many.
  release(id) {
    let sent = 0;
    for (const [rule, replies] of [...this.held]) {
      if (id !== undefined && rule !== id) continue;
      this.held.delete(rule);
      for (const send of replies) send();
      sent += replies.length;
    }
    return sent;
  }

  note(service, req, pathname) {
    this.requests.push({ service, method: req.method, path: pathname, at: Date.now() });
    if (this.requests.length > 500) this.requests.shift();
  }

  noteUpload(entry) {
    this.uploads.push(entry);
    if (this.uploads.length > 100) this.uploads.shift();
  }

  take(service, method, pathname) {
    const index = this.rules.findIndex((r) => r.service === service && (!r.method || r.method === method) &&
      (r.path.endsWith('*') ? pathname.startsWith(r.path.slice(0, -1)) : r.path === pathname));
    if (index < 0) return null;
    const rule = this.rules[index];
    if (rule.after > 0) {
      rule.after -= 1;
      return null;
    }
    if (--rule.remaining === 0) this.rules.splice(index, 1);
    return rule;
  }

  // Answers the request by a rule when one matches; true when it did.
  handle(service, req, res, pathname) {
    const rule = this.take(service, req.method, pathname);
    if (!rule) return false;
    if (rule.behaviour === 'hold') {
      this.holdReply(res, rule);
      return false;
    }
    if (rule.behaviour === 'reply' && rule.bytesPerSecond === null) {
      drain(req).then(() => sendText(res, rule.status, rule.body, rule.contentType));
    } else if (rule.behaviour === 'reply') {
      slowly(req, res, rule, () => sendText(res, rule.status, rule.body, rule.contentType));
    } else if (rule.behaviour === 'stall') {
      req.pause();
    } else {
      trickle(req, res, rule);
    }
    return true;
  }

  // Lets the service write its reply into res, and keeps it there until
  // the rule is released.
  holdReply(res, rule) {
    const names = ['writeHead', 'write', 'end'];
    const own = Object.fromEntries(names.map((name) => [name, res[name]]));
    const queued = [];
    let open = false;
    for (const name of names) {
      res[name] = (...args) => {
        if (open) return own[name].apply(res, args);
        queued.push([name, args]);
        return res;
      };
    }
    const send = () => {
      if (open) return;
      open = true;
      Object.assign(res, own);
      for (const [name, args] of queued) own[name].apply(res, args);
    };
    if (!this.held.has(rule.id)) this.held.set(rule.id, []);
    this.held.get(rule.id).push(send);
    if (rule.delayMs) setTimeout(() => this.release(rule.id), rule.delayMs);
  }
}

// Reads the request at the rule's rate, then calls whenRead.
function slowly(req, res, rule, whenRead) {
  const timers = new Set();
  let closed = false;
  const later = (fn, ms) => {
    const timer = setTimeout(() => {
      timers.delete(timer);
      if (!closed) fn();
    }, ms);
    timers.add(timer);
  };
  res.on('close', () => {
    closed = true;
    for (const timer of timers) clearTimeout(timer);
  });
  // Each chunk the socket delivers is paid for with a pause as long as
  // sending it at the rate would take.
  req.on('data', (chunk) => {
    req.pause();
    later(() => req.resume(), (chunk.length / rule.bytesPerSecond) * 1000);
  });
  req.on('end', () => whenRead(later));
}

function trickle(req, res, rule) {
  const rate = rule.bytesPerSecond ?? 200;
  slowly(req, res, { ...rule, bytesPerSecond: rate }, (later) => {
    res.writeHead(rule.status, { 'content-type': rule.contentType });
    // White space before a JSON body keeps it valid while it dribbles out
    // for ten minutes.
    const body = Buffer.concat([Buffer.alloc(rate * 600, ' '), Buffer.from(rule.body)]);
    const step = Math.max(1, Math.floor(rate / 10));
    let offset = 0;
    const tick = () => {
      if (offset >= body.length) return res.end();
      res.write(body.subarray(offset, offset + step));
      offset += step;
      later(tick, 100);
    };
    tick();
  });
}
