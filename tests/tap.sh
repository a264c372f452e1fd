# TAP for the shell tests, sourced: each check a numbered line, and every check
# runs even after a failure. The script ends with: echo "1..$count"; [ "$failures" -eq 0 ]
count=0 failures=0
pass() { count=$((count + 1)); echo "ok $count - $1"; }
# fail DESCRIPTION [DETAILS]: DETAILS go out as TAP comments.
fail() {
    count=$((count + 1)) failures=$((failures + 1))
    echo "not ok $count - $1"
    [ -n "${2:-}" ] && printf '%s\n' "$2" | sed 's/^/# /'
    return 0
}
# check DESCRIPTION COMMAND...: passes when COMMAND succeeds, shows its output when not.
check() {
    local description=$1 out
    shift
    if out=$("$@" 2>&1); then pass "$description"; else fail "$description" "$out"; fi
}
