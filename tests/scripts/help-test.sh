#!/bin/sh
# Every script a user runs (scripts/*.sh with a #! line, scripts/service_tree.py) and every telvora-*
# program in BINDIR answers --help and -h with its usage on standard output (naming itself) and status 0,
# and refuses an unknown option with its usage on standard error and a failing status. Neither starts any
# work: cmake, ninja, ctest, git, apt-get and sudo found first on the PATH only note that they ran.
#   sh tests/scripts/help-test.sh BINDIR
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/fake"
for tool in cmake ninja ctest git apt-get sudo; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/started"\nexit 1\n' "$tool" "$work" > "$work/fake/$tool"
    chmod +x "$work/fake/$tool"
done
PATH="$work/fake:$PATH"
export PATH

status=0
fail() {
    echo "FAIL: $1"
    status=1
}

# check NAME COMMAND...: COMMAND --help and -h print a usage naming NAME and exit 0; COMMAND with an unknown
# option exits non-zero with that usage on standard error; none of them starts a build or a set-up.
check() {
    name=$1
    shift
    for flag in --help -h; do
        code=0
        timeout 120 "$@" "$flag" > "$work/out" 2> "$work/err" || code=$?
        if [ "$code" -ne 0 ]; then
            fail "$name $flag exits $code ($(head -c 300 "$work/err"))"
        elif ! grep -q "$name" "$work/out"; then
            fail "$name $flag prints no usage naming it on standard output"
        fi
    done
    if timeout 120 "$@" --no-such-option > "$work/out" 2> "$work/err"; then
        fail "$name takes --no-such-option"
    elif ! grep -q "$name" "$work/err"; then
        fail "$name refuses --no-such-option without its usage on standard error"
    fi
    if [ -s "$work/started" ]; then
        fail "$name started work: $(cat "$work/started")"
        : > "$work/started"
    fi
}

for script in "$root"/scripts/*.sh; do
    head -n 1 "$script" | grep -q '^#!' || continue
    check "scripts/$(basename "$script")" "$script"
done
check scripts/service_tree.py python3 "$root/scripts/service_tree.py"

for program in telvora-service telvora-page telvora-render telvora-read; do
    [ -x "$bin/$program" ] || fail "$bin/$program is not built"
done
for program in "$bin"/telvora-*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    check "$(basename "$program")" "$program"
done
exit "$status"
