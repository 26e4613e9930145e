#!/usr/bin/env bash
# Installs every Debian package the project needs and generates the decimal-comma locale the tests use.
# Idempotent: apt and locale-gen run only when something is missing.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config git ca-certificates
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-svg-dev libqt6svg6 libgl-dev
    libsane-dev libsane1 sane-utils
    libsqlite3-dev libfreeimage-dev libqpdf-dev libjpeg-dev libtiff-dev
    libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
    xvfb xauth imagemagick fonts-dejavu-core fonts-wqy-microhei
    locales
    qpdf poppler-utils libtiff-tools img2pdf
)

# A decimal-comma locale for the tests that check numbers never go through the C library's locale.
TEST_LOCALE="de_DE.UTF-8"

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

# "locale -a" spells it de_DE.utf8. Its whole list is read first, so grep -q cannot cut the pipe short.
locale_missing() {
    local available
    available=$(locale -a 2>/dev/null || true)
    ! grep -qix "${TEST_LOCALE%%.*}\.utf-\?8" <<<"$available"
}

if ((${#missing[@]} == 0)) && ! locale_missing; then
    exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "setup: missing and there is no sudo to install them: ${missing[*]} ${TEST_LOCALE}" >&2
        exit 1
    fi
    SUDO=(sudo)
fi

if ((${#missing[@]} > 0)); then
    echo "setup: installing ${missing[*]}"
    "${SUDO[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

if locale_missing; then
    echo "setup: generating the locale ${TEST_LOCALE}"
    entry="${TEST_LOCALE} UTF-8"
    # Uncomment the entry in /etc/locale.gen, or add it, so that a later locale-gen keeps it.
    if ! grep -qx "${entry}" /etc/locale.gen 2>/dev/null; then
        if grep -qx "# *${entry}" /etc/locale.gen 2>/dev/null; then
            "${SUDO[@]}" sed -i "s/^# *${entry}\$/${entry}/" /etc/locale.gen
        else
            echo "${entry}" | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
        fi
    fi
    "${SUDO[@]}" locale-gen
fi
