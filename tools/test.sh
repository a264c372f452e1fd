#!/bin/sh
# Builds the sanitized test tree, runs the whole suite headless and ends with
# one line "N passed, N failed". Arguments go to `meson test` (test names,
# --suite, --test-args ...).
#
# The count comes from Meson's test log, but the log alone cannot be trusted:
# a run that was interrupted or crashed part way leaves a short log that reads
# all green. So a failing `meson test` fails the run, and every test that was
# to run and has no result in the log counts as failed.
set -u
cd "$(dirname "$0")/.."

# Applied on every run, so that a tree configured before the options changed
# (or by hand) gets them too; with nothing changed this rebuilds nothing.
options="-Db_sanitize=address,undefined -Db_lundef=false -Dwerror=true -Dtests=true -Dtest_hooks=true"
if [ -f build-test/build.ninja ]; then
    # shellcheck disable=SC2086 # one word per option
    # An option added since the tree was configured is known only once Meson
    # has read the options file again.
    meson configure build-test $options >/dev/null 2>&1 ||
        meson setup --reconfigure build-test $options >/dev/null || exit 1
else
    # shellcheck disable=SC2086
    meson setup build-test $options || exit 1
fi
ninja -C build-test || exit 1

log=build-test/meson-logs/testlog.json
expected=build-test/meson-logs/expected-tests.txt
# A log left by an earlier run must not stand in for this one.
rm -f "$log" "$expected"

# The tests this run selects, named as the log names them.
if ! meson test -C build-test --no-rebuild --list "$@" >"$expected"; then
    cat "$expected" >&2
    echo "meson test --list failed" >&2
    echo "0 passed, 1 failed"
    exit 1
fi

meson test -C build-test --print-errorlogs --num-processes "$(nproc)" "$@"
status=$?

python3 - "$log" "$expected" "$status" <<'PY'
import json, os, sys

log, expected_file, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
expected = [line.strip() for line in open(expected_file) if line.strip()]

passed = failed = 0
seen = set()
if os.path.exists(log):
    for line in open(log):
        line = line.strip()
        if not line:
            continue
        try:
            entry = json.loads(line)
        except ValueError:
            # A line cut off by a killed run.
            failed += 1
            continue
        seen.add(entry.get("name"))
        result = entry.get("result")
        if result in ("OK", "EXPECTEDFAIL"):
            passed += 1
        elif result != "SKIP":
            failed += 1

missing = [name for name in expected if name not in seen]
for name in missing:
    print(f"no result for test {name}", file=sys.stderr)
failed += len(missing)
if not expected:
    print("no tests selected", file=sys.stderr)
if status != 0:
    print(f"meson test exited with status {status}", file=sys.stderr)
    # Meson knows of a failure the log does not show: count it.
    failed = max(failed, 1)

sys.stdout.flush()
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed or passed == 0 else 0)
PY
