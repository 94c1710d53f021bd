#!/usr/bin/env python3
"""Start-up time and idle memory of the desktop program.

Measures, on a private Xvfb with openbox and a tray host:
  - start-up: from starting the program until its page's load event ended
    (the page's own performance.timing.loadEventEnd, read afterwards through
    WebKitWebDriver, so the driver does not slow the start);
  - idle memory: the PSS summed over the program and all its processes (the
    web and network processes of WebKit), with the panel hidden and shown.

The reference is WebKitGTK's own MiniBrowser loading the same page from a
file, measured the same way in the same run. Prints medians and the ratios
brivon / MiniBrowser.

  bench/shell_startup.py [--runs N]      (build first: scripts/build)

Goals: page loaded within 1 s; at most 200 MB PSS idle.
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
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BRIVON = os.path.join(ROOT, "build", "src", "brivon")
PAGE = os.path.join(ROOT, "ui", "placeholder", "index.html")
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
DRIVER = "/usr/bin/WebKitWebDriver"
SETTLE_S = 6.0  # idle time before memory is read


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_display():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = os.read(read_fd, 16).decode().strip()
    os.close(read_fd)
    display = ":" + number
    env = dict(os.environ, DISPLAY=display)
    helpers = [
        subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
        subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"],
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
    ]
    time.sleep(1.0)
    return display, [xvfb] + helpers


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


def run_program(argv, env, display, is_brivon):
    inspector = free_port()
    env = dict(env, DISPLAY=display, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{inspector}")
    started = time.time()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        time.sleep(SETTLE_S)
        idle = pss_mb(process.pid)
        driver = Driver(inspector)
        try:
            loaded_ms = None
            for handle in driver.handles():
                driver.switch(handle)
                answer = driver.script("return [location.href, performance.timing.loadEventEnd];")
                if answer and not answer[0].startswith("about:"):
                    loaded_ms = answer[1] - started * 1000.0
            shown = None
            if is_brivon:
                driver.run_async("await brivonShell.invoke('open_window');")
                time.sleep(SETTLE_S / 2)
                shown = pss_mb(process.pid)
        finally:
            driver.close()
        return loaded_ms, idle, shown
    finally:
        os.killpg(process.pid, 15)
        process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    for tool in (BRIVON, MINIBROWSER, DRIVER):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing {tool} (run scripts/build; webkit2gtk-driver is in scripts/setup)")

    display, helpers = start_display()
    home = tempfile.mkdtemp(prefix="brivon-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CONFIG_HOME=f"{home}/.config",
               XDG_CACHE_HOME=f"{home}/.cache", DBUS_SESSION_BUS_ADDRESS="disabled:", NO_AT_BRIDGE="1",
               GSETTINGS_BACKEND="memory")
    brivon_env = dict(env, BRIVON_TEST_AUTOMATION="1")
    results = {"brivon": [], "minibrowser": []}
    try:
        for run in range(args.runs):
            results["brivon"].append(run_program([BRIVON], brivon_env, display, True))
            results["minibrowser"].append(
                run_program([MINIBROWSER, "--automation", "file://" + PAGE], env, display, False))
            b, m = results["brivon"][-1], results["minibrowser"][-1]
            print(f"run {run + 1}: brivon loaded {b[0]:.0f} ms, {b[1]:.0f} MB hidden, {b[2]:.0f} MB shown; "
                  f"MiniBrowser loaded {m[0]:.0f} ms, {m[1]:.0f} MB", flush=True)
    finally:
        for helper in reversed(helpers):
            helper.terminate()
            helper.wait()
        shutil.rmtree(home, ignore_errors=True)

    def median(name, index):
        return statistics.median(r[index] for r in results[name])

    b_load, m_load = median("brivon", 0), median("minibrowser", 0)
    b_hidden, b_shown, m_idle = median("brivon", 1), median("brivon", 2), median("minibrowser", 1)
    print()
    print(f"start-up until the page loaded (median of {args.runs}): brivon {b_load:.0f} ms, "
          f"MiniBrowser {m_load:.0f} ms, ratio {b_load / m_load:.2f}  (goal: within 1000 ms)")
    print(f"idle PSS, all processes (median): brivon hidden {b_hidden:.0f} MB, shown {b_shown:.0f} MB; "
          f"MiniBrowser {m_idle:.0f} MB; ratio shown/MiniBrowser {b_shown / m_idle:.2f}  (goal: at most 200 MB)")


if __name__ == "__main__":
    main()
