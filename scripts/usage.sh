# Sourced first by every script a user runs, before it changes folder: `. "$(dirname "$0")/usage.sh"`. It
# looks at the script's own arguments up to "--": --help or -h prints the script's opening comment (its
# usage) on standard output and exits 0 before any work; any other argument that starts with "-" is refused
# with the usage on standard error and status 2, unless the script set usage_options=own first because it
# reads options itself. `usage_refuse TEXT` refuses with TEXT and the usage, for the script's own checks.

usage_print() {
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
}

usage_refuse() {
    echo "$(basename "$0"): $1" >&2
    usage_print >&2
    exit 2
}

for usage_argument in "$@"; do
    case $usage_argument in
        --) break ;;
        --help | -h) usage_print; exit 0 ;;
    esac
done
if [ "${usage_options-}" != own ]; then
    for usage_argument in "$@"; do
        case $usage_argument in
            --) break ;;
            -?*) usage_refuse "unknown option '$usage_argument'" ;;
        esac
    done
fi
unset usage_argument
