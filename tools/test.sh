#!/bin/sh
# Builds the sanitized test tree, runs the whole suite headless and ends with
# one line "N passed, N failed" counted from Meson's test log.
set -u
cd "$(dirname "$0")/.."

if [ ! -f build-test/build.ninja ]; then
    meson setup build-test -Db_sanitize=address,undefined -Db_lundef=false -Dwerror=true || exit 1
fi
ninja -C build-test || exit 1

meson test -C build-test --print-errorlogs --num-processes "$(nproc)" "$@"

log=build-test/meson-logs/testlog.json
if [ ! -f "$log" ]; then
    echo "0 passed, 1 failed"
    exit 1
fi
python3 - "$log" <<'PY'
import json, sys
passed = failed = 0
for line in open(sys.argv[1]):
    line = line.strip()
    if not line:
        continue
    result = json.loads(line).get("result")
    if result in ("OK", "EXPECTEDFAIL"):
        passed += 1
    elif result != "SKIP":
        failed += 1
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed or passed == 0 else 0)
PY
