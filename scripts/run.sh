#!/usr/bin/env bash
# Sets up the machine, builds, and starts the application against the emulated scanner. Everything the
# program would find under /opt and /etc/sane.d is laid out in build/run-root instead, so no root is needed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh
# Only what running needs: the program, the emulated backend, the translation and the manual (the tests,
# benchmarks and tools of a full build are left out).
VKD_TARGETS="vkdscan sane-dv_mfp vkdtranslations vkdmanual" bash scripts/build.sh build

root="$top/build/run-root"
DESTDIR="$root" cmake --install build >/dev/null
# VKD_NO_TRANSLATION=1: without the English translation, so the texts show as written in the program (the
# program loads the translation file whenever it is there; the next run without it installs the file again).
if [ "${VKD_NO_TRANSLATION:-}" = 1 ]; then
    rm -f "$root/opt/vkdScan/lib/en.qm"
fi
mkdir -p "$root/etc/sane.d"
echo dv_mfp >"$root/etc/sane.d/dll.conf"
# Keep an address set up through the program's network settings across runs.
if [ ! -f "$root/etc/sane.d/dv_mfp.conf" ]; then
    cp "$root/opt/printer/vkdscan/main/vkdconfig/dv_mfp.conf" "$root/etc/sane.d/dv_mfp.conf"
fi

# The run root belongs to the user, so the network settings' administrator step needs no rights here: a
# stand-in pkexec at the re-rooted /usr/bin/pkexec runs its command as the user.
mkdir -p "$root/usr/bin"
printf '#!/bin/sh\n# Stand-in for the run root only: runs the command without asking for rights.\nexec "$@"\n' \
    >"$root/usr/bin/pkexec"
chmod 755 "$root/usr/bin/pkexec"

export VKDSCAN_ROOT="$root"
export SANE_CONFIG_DIR="$root/etc/sane.d"
export LD_LIBRARY_PATH="$top/build/emulator${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export LOGNAME="${LOGNAME:-$(id -un)}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
    cat >&2 <<'MSG'
run: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the application cannot open a window.
Start it under a virtual display instead:

    xvfb-run -a -s "-screen 0 1280x1024x24" scripts/run.sh

(scripts/screenshot.sh does that and saves a picture of the main window.)
MSG
    exit 2
fi

exec "$top/build/src/app/vkdscan" "$@"
