#!/usr/bin/env bash
# Sets up the machine, builds, and runs the whole test suite three times: with AddressSanitizer and
# UndefinedBehaviorSanitizer, the thread tests with ThreadSanitizer, and the plain build last.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh || exit 1

jobs=${VKD_JOBS:-$(nproc)}
status=0

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
if bash scripts/build.sh build-asan -DVKD_SANITIZE=ON -DVKD_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug; then
    UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
else
    status=1
fi

echo "== ThreadSanitizer build (thread tests)"
if bash scripts/build.sh build-tsan -DVKD_TSAN=ON -DVKD_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug; then
    TSAN_OPTIONS="suppressions=$top/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
        ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads || status=1
else
    status=1
fi

echo "== Plain build"
if bash scripts/build.sh build; then
    ctest --test-dir build --output-on-failure -j "$jobs" || status=1
else
    status=1
fi
exit $status
