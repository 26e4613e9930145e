#!/usr/bin/env bash
# Builds (if needed) and takes a screenshot of the main window under a virtual display, against the emulated
# scanner, into docs/screenshot.png (or the file given as the first argument).
#   scripts/screenshot.sh [output.png]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
output=${1:-"$top/docs/screenshot.png"}
case "$output" in /*) ;; *) output="$PWD/$output" ;; esac

bash scripts/setup.sh
bash scripts/build.sh build

# A private installation root and home folder: the screenshot touches none of the user's files.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
DESTDIR="$root" cmake --install build >/dev/null
mkdir -p "$root/etc/sane.d" "$work/home"
echo dv_mfp >"$root/etc/sane.d/dll.conf"
cp "$top/emulator/dv_mfp.conf" "$root/etc/sane.d/dv_mfp.conf"

cat >"$work/take.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
"$VKD_PROGRAM" &
app=$!
# Wait for the main window: the program maps it once the scanner is open (xwininfo, where it is installed,
# tells when; otherwise a fixed pause).
if command -v xwininfo >/dev/null 2>&1; then
    for _ in $(seq 1 150); do
        if xwininfo -root -tree 2>/dev/null | grep -q '"VKD Scan Software"'; then
            break
        fi
        sleep 0.1
    done
    sleep 1.5
else
    sleep 5
fi
import -window root "$VKD_OUTPUT"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
INNER
chmod +x "$work/take.sh"

HOME="$work/home" LOGNAME="${LOGNAME:-$(id -un)}" VKDSCAN_ROOT="$root" SANE_CONFIG_DIR="$root/etc/sane.d" \
    LD_LIBRARY_PATH="$top/build/emulator${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    VKD_PROGRAM="$top/build/src/app/vkdscan" VKD_OUTPUT="$output" \
    xvfb-run -a -s "-screen 0 1280x900x24" "$work/take.sh"
echo "screenshot: $output"
