#!/usr/bin/env bash
# Installs the .deb on this machine with apt-get, starts the
# installed program under a private Xvfb with a tray host, checks the tray
# icon and the one-instance rule, then removes the package again.
#   deb_install_test.sh DEB_DIR (where build_deb.sh made the package)
#
# Installing changes the machine (/usr/bin/brivon and friends), so the test
# runs only where that is wanted: on CI (.ci/run sets the variable below; a
# set CI does too) or with
# BRIVON_TEST_SYSTEM_INSTALL=1. It never touches a brivon package that was
# installed before it ran. Skipped (exit 77) otherwise.
set -euo pipefail
if [[ -z "${CI:-}" && "${BRIVON_TEST_SYSTEM_INSTALL:-}" != 1 ]]; then
  echo "skipped: installs a package on this machine; set BRIVON_TEST_SYSTEM_INSTALL=1 to run it"
  exit 77
fi
if dpkg-query -W -f='${Status}' brivon 2>/dev/null | grep -q "install ok installed"; then
  echo "skipped: a brivon package is already installed here and is left alone"
  exit 77
fi
sudo=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "skipped: needs root or sudo"; exit 77; }
  sudo="sudo -n"
fi
work=$(mktemp -d)
chmod 755 "$work"  # apt's sandbox user reads the .deb from here
pids=()
installed=0
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [[ $installed -eq 1 ]]; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove --purge -y -qq brivon \
      >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A copy in a folder apt's own user can read.
cp "$(ls "$(realpath "$1")"/brivon_0.1.0_*.deb)" "$work/"
deb=$(ls "$work"/brivon_0.1.0_*.deb)
chmod 644 "$deb"
installed=1
$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
  "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
[[ $(command -v brivon) == /usr/bin/brivon ]] || fail "brivon is not on the PATH"
[[ $(brivon --version) == "brivon 0.1.0" ]] || fail "the installed brivon's version"
# In the application menu: the menus read this entry, and it must validate
# and name an icon of the theme.
desktop-file-validate /usr/share/applications/art.brivon.recorder.desktop || fail "desktop entry"
[[ -f /usr/share/icons/hicolor/48x48/apps/art.brivon.recorder.png ]] || fail "menu icon"

# A private display with a window manager and a tray host.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool search --class trayer >/dev/null 2>&1 && break; sleep 0.1; done

# The installed program with a home of its own and no session bus, so the
# icon goes into the XEmbed tray.
home="$work/home"
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" DBUS_SESSION_BUS_ADDRESS=disabled: \
  NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
/usr/bin/brivon >"$work/brivon.log" 2>&1 &
brivon_pid=$!
pids+=("$brivon_pid")
embedded=0
for _ in $(seq 300); do
  # The icon is a window of class "brivon" inside one of trayer's windows.
  for tray in $(xdotool search --class trayer 2>/dev/null || true); do
    xwininfo -tree -id "$tray" 2>/dev/null | grep -q '("brivon" "brivon")' && embedded=1
  done
  [[ $embedded -eq 1 ]] && break
  sleep 0.1
done
[[ $embedded -eq 1 ]] || { cat "$work/brivon.log"; fail "no tray icon from the installed brivon"; }
kill -0 "$brivon_pid" || fail "brivon ended"

# Starting it again hands over to the running one and ends with 0.
timeout 60 /usr/bin/brivon || fail "the second start did not end with 0"
kill -0 "$brivon_pid" || fail "the first brivon ended"
kill -TERM "$brivon_pid"
wait "$brivon_pid" || fail "brivon did not end with 0 on SIGTERM"

# Removed cleanly: no file of the package is left.
files=$(dpkg -L brivon | grep -E '^/usr/(bin|share/(applications|metainfo|icons|man))/.' || true)
$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove --purge -y -qq brivon \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get remove"; }
installed=0
dpkg-query -W -f='${Status}' brivon 2>/dev/null | grep -q "install ok installed" && fail "still installed"
while read -r file; do
  [[ -z "$file" || -d "$file" ]] && continue
  [[ -e "$file" ]] && fail "$file is left after removal"
done <<<"$files"
echo "installed, started once with its tray icon, removed: ok"
