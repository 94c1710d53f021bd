#!/usr/bin/env python3
"""Start-up time and idle memory of the desktop program.

Measures, on a private Xvfb with openbox and a tray host, with the stand-in
services on the ports the page is built for and a person signed in (once,
through the page's own form, before the runs):
  - start-up: from starting the program until its page's load event ended,
    and until the signed-in panel shows the artwork list (the page's mark
    "brivon-library-shown"); both read afterwards from the page's own
    performance timeline through WebKitWebDriver, so the driver does not
    slow the start;
  - idle memory: the PSS summed over the program and all its processes (the
    web and network processes of WebKit), with the panel hidden and then
    shown through the tray menu's "Open Brivon". Memory is read in separate
    runs without the test switch and the driver, as a person runs it.

The reference is the floor WebKitGTK sets: a minimal WebKitGTK window
(build/bench/bench_minimal_webview) showing the same built page with the
same engine set-up and nothing else, measured in the same run: its load
event (hidden, as the panel starts hidden) and its PSS (shown). Prints
medians and the ratios brivon / minimal window.

  bench/shell_startup.py [--runs N]      (build first: scripts/build)

Goals: the artwork list within 1.10 times the minimal window's page load
and within 1 s at a load average below 1; with the panel shown at most the
minimal window's PSS + 15 MB; hidden at most 200 MB.
"""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BRIVON = os.path.join(ROOT, "build", "src", "brivon")
DEVSERVER = os.path.join(ROOT, "tools", "devserver", "src", "main.js")
MINIMAL = os.path.join(ROOT, "build", "bench", "bench_minimal_webview")
DIST = os.path.join(ROOT, "build", "src", "shell", "ui-dist")
DRIVER = "/usr/bin/WebKitWebDriver"
SETTLE_S = 6.0  # idle time before memory is read


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_display():
    # A number of our own, checked through the lock file: other runs on the
    # machine start servers too, and a contested number leaves one of two
    # servers without a display.
    base = 600 + os.getpid() % 1000
    for number in range(base, base + 50):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ours = False
        for _ in range(100):
            time.sleep(0.05)
            try:
                with open(f"/tmp/.X{number}-lock") as lock:
                    ours = int(lock.read().strip()) == xvfb.pid
            except (OSError, ValueError):
                pass
            if ours or xvfb.poll() is not None:
                break
        if ours and xvfb.poll() is None:
            display = f":{number}"
            break
        xvfb.terminate()
        xvfb.wait()
    else:
        sys.exit("no X display could be started")
    env = dict(os.environ, DISPLAY=display)
    helpers = [
        subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
        subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"],
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
    ]
    # Ready once a client can talk to the server and the tray host is up.
    for _ in range(100):
        if subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            break
        time.sleep(0.1)
    time.sleep(1.0)
    return display, [xvfb] + helpers


def retried(measure, *args):
    """One measurement, tried once more when the program did not come up."""
    try:
        return measure(*args)
    except RuntimeError:
        return measure(*args)


class Driver:
    def __init__(self, inspector_port):
        self.port = free_port()
        self.process = subprocess.Popen([DRIVER, f"--port={self.port}", f"--target=127.0.0.1:{inspector_port}"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.session = None
        deadline = time.time() + 60
        while time.time() < deadline:
            answer = self.request("POST", "/session", {"capabilities": {"alwaysMatch": {}}})
            if isinstance(answer, dict) and "sessionId" in answer:
                self.session = answer["sessionId"]
                return
            time.sleep(0.2)
        self.close()
        raise RuntimeError("no WebDriver session")

    def request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as reply:
                return json.load(reply).get("value")
        except (urllib.error.URLError, OSError, json.JSONDecodeError):
            return None

    def script(self, body):
        return self.request("POST", f"/session/{self.session}/execute/sync", {"script": body, "args": []})

    def run_async(self, body):
        wrapped = "const done = arguments[arguments.length - 1]; (async () => {" + body + "})().then(done, done);"
        return self.request("POST", f"/session/{self.session}/execute/async", {"script": wrapped, "args": []})

    def handles(self):
        return self.request("GET", f"/session/{self.session}/window/handles") or []

    def switch(self, handle):
        self.request("POST", f"/session/{self.session}/window", {"handle": handle})

    def close(self):
        if self.session:
            self.request("DELETE", f"/session/{self.session}")
        self.process.terminate()
        self.process.wait()


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    out, todo = [], [pid]
    while todo:
        current = todo.pop()
        out.append(current)
        todo.extend(children.get(current, []))
    return out


def pss_mb(pid):
    total_kb = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total_kb += int(line.split()[1])
        except OSError:
            pass
    return total_kb / 1024.0


LIBRARY_MARK = "brivon-library-shown"


def start_up_ms(argv, env, display):
    """From starting the program until its page's load event ended, and
    until the page marked its library as shown (None for pages without)."""
    inspector = free_port()
    env = dict(env, DISPLAY=display, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{inspector}")
    started = time.time()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        time.sleep(SETTLE_S / 2)
        driver = Driver(inspector)
        try:
            for handle in driver.handles():
                driver.switch(handle)
                # The program's page marks the moment its library shows; on a
                # busy machine that may come after the driver attached.
                answer = driver.run_async(
                    "const brivon = location.protocol === 'brivon:';"
                    "for (let i = 0; brivon && i < 300 && !performance.getEntriesByName('" + LIBRARY_MARK + "').length; i++)"
                    "  await new Promise((r) => setTimeout(r, 50));"
                    "const m = performance.getEntriesByName('" + LIBRARY_MARK + "')[0];"
                    "return [location.href, performance.timing.loadEventEnd,"
                    " m ? performance.timeOrigin + m.startTime : null];")
                if answer and not answer[0].startswith("about:") and answer[1]:
                    listed = answer[2] - started * 1000.0 if answer[2] else None
                    return answer[1] - started * 1000.0, listed
            return None, None
        finally:
            driver.close()
    finally:
        os.killpg(process.pid, 15)
        process.wait()


def minimal_start_up_ms(env, display):
    """From starting the minimal window until its page's load event ended,
    as the window itself reports it. The remote inspector runs in it as it
    runs in the program while the driver reads the program's marks."""
    env = dict(env, DISPLAY=display, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{free_port()}")
    started = time.time()
    process = subprocess.Popen([MINIMAL, DIST, "--hidden"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    try:
        line = process.stdout.readline().split()
        if len(line) != 2 or line[0] != "loaded":
            raise RuntimeError("the minimal window did not load its page")
        return float(line[1]) - started * 1000.0
    finally:
        os.killpg(process.pid, 15)
        process.wait()


def tray_icon_centre(display):
    """The middle of brivon's icon in the tray host, from xwininfo."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True).stdout
    for line in tree.splitlines():
        if '("brivon" "brivon")' in line:
            # "... 24x22+0+0  +1894+1": the size, then the absolute position.
            geometry, absolute = line.split()[-2:]
            width, height = (int(v) for v in geometry.split("+")[0].split("x"))
            x, y = (int(v) for v in absolute.lstrip("+").split("+"))
            return x + width // 2, y + height // 2
    return None


def idle_memory_mb(argv, env, display, show_through_tray):
    """PSS after settling; for brivon also once the tray has shown the panel."""
    env = dict(env, DISPLAY=display)
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        time.sleep(SETTLE_S)
        if process.poll() is not None:
            raise RuntimeError("the program ended early")
        first = pss_mb(process.pid)
        shown = None
        if show_through_tray:
            centre = tray_icon_centre(display)
            if centre:
                # A left click opens the menu; its first item is "Open Brivon".
                subprocess.run(["xdotool", "mousemove", str(centre[0]), str(centre[1]), "click", "1"], env=env)
                time.sleep(0.7)
                subprocess.run(["xdotool", "key", "Down", "Return"], env=env)
                # As long as the reference settles before its reading.
                time.sleep(SETTLE_S)
                shown = pss_mb(process.pid)
        return first, shown
    finally:
        os.killpg(process.pid, 15)
        process.wait()


def configured_ports():
    """The loopback ports of the web application and the sign-in service the
    build was configured for (BRIVON_WEB_ORIGIN and BRIVON_AUTH_URL; 3000 and
    54321 unless set otherwise, for example when those are taken)."""
    values = {"BRIVON_WEB_ORIGIN": "http://127.0.0.1:3000", "BRIVON_AUTH_URL": "http://127.0.0.1:54321"}
    try:
        with open(os.path.join(ROOT, "build", "CMakeCache.txt")) as f:
            for line in f:
                name, _, value = line.strip().partition("=")
                if name.split(":")[0] in values:
                    values[name.split(":")[0]] = value
    except OSError:
        pass
    return [urllib.parse.urlsplit(values[key]).port for key in ("BRIVON_WEB_ORIGIN", "BRIVON_AUTH_URL")]


def start_stand_in():
    """The stand-in services on the ports the page is built for."""
    web, auth = configured_ports()
    server = subprocess.Popen(["node", DEVSERVER, "--web-port", str(web), "--auth-port", str(auth)],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if not server.stdout.readline().startswith("{"):
        server.terminate()
        sys.exit(f"the stand-in server did not start (is port {web} or {auth} taken?)")
    return server


def sign_in_once(env, display):
    """Signs the demo account in through the page's form; the session stays
    in the program's local storage for the runs that follow."""
    inspector = free_port()
    env = dict(env, DISPLAY=display, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{inspector}")
    process = subprocess.Popen([BRIVON], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        time.sleep(SETTLE_S / 2)
        driver = Driver(inspector)
        try:
            answer = driver.run_async("""
              const until = async (test) => { for (let i = 0; i < 300 && !test(); i++) await new Promise(r => setTimeout(r, 50)); return test(); };
              if (!await until(() => document.querySelector("input[aria-label='Email']"))) return 'no form';
              const set = (input, value) => {
                Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
                input.dispatchEvent(new Event('input', {bubbles: true}));
              };
              set(document.querySelector("input[aria-label='Email']"), 'demo@brivon.test');
              set(document.querySelector("input[aria-label='Password']"), 'brivon-demo');
              await new Promise(r => setTimeout(r, 50));
              document.querySelector("button[type='submit']").click();
              return await until(() => document.querySelectorAll('.row-title').length > 0) ? 'listed' : 'not listed';
            """)
            if answer != "listed":
                sys.exit(f"signing in failed: {answer}")
            # The web view writes its local storage to disk a moment later.
            time.sleep(3)
        finally:
            driver.close()
    finally:
        os.killpg(process.pid, 15)
        process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    for tool in (BRIVON, MINIMAL, DRIVER):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing {tool} (run scripts/build; webkit2gtk-driver is in scripts/setup)")

    display, helpers = start_display()
    home = tempfile.mkdtemp(prefix="brivon-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CONFIG_HOME=f"{home}/.config",
               XDG_CACHE_HOME=f"{home}/.cache", DBUS_SESSION_BUS_ADDRESS="disabled:", NO_AT_BRIDGE="1",
               GSETTINGS_BACKEND="memory")
    driven_env = dict(env, BRIVON_TEST_AUTOMATION="1")
    rows = []
    server = start_stand_in()
    try:
        sign_in_once(driven_env, display)
        for run in range(args.runs):
            row = {}
            row["brivon_ms"], row["listed_ms"] = retried(start_up_ms, [BRIVON], driven_env, display)
            row["mini_ms"] = retried(minimal_start_up_ms, env, display)
            row["hidden_mb"], row["shown_mb"] = retried(idle_memory_mb, [BRIVON], env, display, True)
            row["mini_mb"], _ = retried(idle_memory_mb, [MINIMAL, DIST], env, display, False)
            rows.append(row)
            print(f"run {run + 1}: brivon loaded {row['brivon_ms']:.0f} ms, listed {row['listed_ms'] or 0:.0f} ms, "
                  f"{row['hidden_mb']:.0f} MB hidden, "
                  f"{row['shown_mb'] or 0:.0f} MB shown; minimal window loaded {row['mini_ms']:.0f} ms, "
                  f"{row['mini_mb']:.0f} MB", flush=True)
    finally:
        server.terminate()
        server.wait()
        for helper in reversed(helpers):
            helper.terminate()
            helper.wait()
        shutil.rmtree(home, ignore_errors=True)

    def median(key):
        values = [row[key] for row in rows if row[key] is not None]
        return statistics.median(values) if values else float("nan")

    b_load, m_load, b_listed = median("brivon_ms"), median("mini_ms"), median("listed_ms")
    b_hidden, b_shown, m_idle = median("hidden_mb"), median("shown_mb"), median("mini_mb")
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print()
    print(f"load average at the end: {load}")
    print(f"start-up until the page loaded (median of {args.runs}): brivon {b_load:.0f} ms, "
          f"minimal window {m_load:.0f} ms, ratio {b_load / m_load:.2f}")
    print(f"start-up until the signed-in panel lists the artworks (median): brivon {b_listed:.0f} ms, "
          f"ratio to the minimal window's page load {b_listed / m_load:.2f}  (goal: at most 1.10, and 1000 ms)")
    print(f"idle PSS, all processes (median): brivon hidden {b_hidden:.0f} MB (goal: at most 200), "
          f"shown {b_shown:.0f} MB; minimal window showing the same page {m_idle:.0f} MB; "
          f"shown - minimal {b_shown - m_idle:+.0f} MB  (goal: at most +15)")


if __name__ == "__main__":
    main()
