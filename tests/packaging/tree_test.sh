#!/usr/bin/env bash
# Installs into a staging folder and checks the tree; checks the .deb that
# build_deb.sh made with lintian. Nothing outside the temporary folder
# changes.
#   tree_test.sh BUILD_DIR DEB_DIR
set -euo pipefail
build=$(realpath "$1")
deb=$(ls "$(realpath "$2")"/brivon_0.1.0_*.deb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# ---- The installed tree ------------------------------------------------------
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
stage="$work/stage"
expected=(
  usr/bin/brivon
  usr/bin/brivonctl
  usr/share/applications/art.brivon.recorder.desktop
  usr/share/metainfo/art.brivon.recorder.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/art.brivon.recorder.svg
  usr/share/icons/hicolor/scalable/status/art.brivon.recorder-recording.svg
  usr/share/icons/hicolor/scalable/status/art.brivon.recorder-paused.svg
  usr/share/man/man1/brivon.1.gz
  usr/share/man/man1/brivonctl.1.gz
  usr/share/doc/brivon/copyright
  usr/share/doc/brivon/changelog.gz
)
for size in 16 22 24 32 48 64 128 256 512; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/art.brivon.recorder.png")
done
actual=$(cd "$stage" && find . -type f | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[[ "$actual" == "$wanted" ]] || fail "installed files differ:
$(diff <(echo "$wanted") <(echo "$actual") || true)"
[[ -x "$stage/usr/bin/brivon" && -x "$stage/usr/bin/brivonctl" ]] || fail "programs not executable"

# Each PNG has the size its folder names.
for size in 16 22 24 32 48 64 128 256 512; do
  png="$stage/usr/share/icons/hicolor/${size}x${size}/apps/art.brivon.recorder.png"
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [[ "$dims" == "${size}x${size}" ]] || fail "$png is $dims"
done

# The installed program runs without a display.
version=$(env -u DISPLAY "$stage/usr/bin/brivon" --version)
[[ "$version" == "brivon 0.1.0" ]] || fail "--version printed '$version'"

# ---- Independent validators --------------------------------------------------
desktop-file-validate "$stage/usr/share/applications/art.brivon.recorder.desktop" >"$work/desktop.log" 2>&1 ||
  { cat "$work/desktop.log"; fail "desktop-file-validate"; }
grep -q . "$work/desktop.log" && { cat "$work/desktop.log"; fail "desktop-file-validate has remarks"; }
# --no-net: the screenshot's address is published with the site, not here.
appstreamcli validate --no-net --pedantic "$stage/usr/share/metainfo/art.brivon.recorder.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail "appstreamcli validate"; }
cat "$work/appstream.log"
grep -q "^[EW]:" "$work/appstream.log" && fail "appstreamcli reports errors or warnings"
for page in brivon brivonctl; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$stage/usr/share/man/man1/$page.1.gz" \
    >/dev/null 2>"$work/man.log"
  [[ -s "$work/man.log" ]] && { cat "$work/man.log"; fail "man page $page has warnings"; }
done

# ---- The Debian package ------------------------------------------------------
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libavcodec59 libavformat59 libavutil57 libswscale6 libssl3 gstreamer1.0-libav; do
  [[ "$depends" == *"$needed"* ]] || fail "the package does not depend on $needed"
done
[[ $(dpkg-deb -f "$deb" Package) == brivon && $(dpkg-deb -f "$deb" Version) == 0.1.0 ]] || fail "control fields"
listing=$(dpkg-deb -c "$deb")
for path in ./usr/bin/brivon ./usr/share/applications/art.brivon.recorder.desktop; do
  grep -q " $path\$" <<<"$listing" || fail "$path missing from the package"
done
lintian --tag-display-limit 0 --info "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
grep -q "^E:" "$work/lintian.log" && fail "lintian reports errors"
echo "packaging tree and package: ok"
