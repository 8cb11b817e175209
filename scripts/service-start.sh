# Sourced by the scripts that run a service of their own. `start_service SERVICE [log]` starts SERVICE on a free
# port with its own HOME, TMPDIR and data folder in a new temporary folder $home, its standard error in
# $home/log when asked, with the words of TELVORA_SERVICE_ARGS as further arguments; sets home, pid, address
# and port; on exit the service is stopped and $home removed.
# Without a built SERVICE the calling script ends with status 2.
start_service() {
    if [[ ! -x "$1" ]]; then
        echo "$(basename "$0" .sh): no $1; build the release tree first" >&2
        exit 2
    fi
    home="$(mktemp -d)"
    mkdir -p "$home/tmp" "$home/data"
    local errors=/dev/stderr
    [[ "${2:-}" == log ]] && errors="$home/log"
    TMPDIR="$home/tmp" XDG_DATA_HOME="$home/data" HOME="$home" "$1" --port 0 ${TELVORA_SERVICE_ARGS:-} >"$home/address" 2>"$errors" &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
    for _ in $(seq 100); do
        [[ -s "$home/address" ]] && break
        sleep 0.1
    done
    address="$(head -n 1 "$home/address")"
    port="${address##*:}"
    port="${port%%/*}"
}
