#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: apt runs only when something is missing.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config git ca-certificates
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-svg-dev libqt6svg6 libgl-dev
    libsane-dev libsane1 sane-utils
    libsqlite3-dev libfreeimage-dev libqpdf-dev libjpeg-dev libtiff-dev
    libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
    xvfb xauth imagemagick fonts-wqy-microhei
)

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "setup: these packages are missing and there is no sudo to install them: ${missing[*]}" >&2
        exit 1
    fi
    SUDO=(sudo)
fi
echo "setup: installing ${missing[*]}"
"${SUDO[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
