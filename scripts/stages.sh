# Sourced by scripts/test.sh and scripts/ci-times.sh: `stage NAME COMMAND...` runs COMMAND and prints
# "stage NAME  wall W s  cpu C s" (the CPU time of everything COMMAND ran); `stage_total` prints the sums.

stage_wall_total=0
stage_cpu_total=0
stage_times_file="$(mktemp)"
trap 'rm -f "$stage_times_file"' EXIT

# Sets stage_cpu to the CPU seconds (user + system) of the children this shell has waited for; `times`
# must run in this shell, not in a command substitution.
stage_children_cpu() {
  times >"$stage_times_file"
  stage_cpu="$(tail -1 "$stage_times_file" | awk '{
    total = 0
    for (i = 1; i <= NF; i++) { split($i, ms, "m"); sub("s", "", ms[2]); total += ms[1] * 60 + ms[2] }
    printf "%.1f", total }')"
}

stage_print() {
  printf 'stage %-16s wall %7.1f s  cpu %7.1f s\n' "$1" "$2" "$3"
}

stage() {
  local name="$1" wall_start cpu_start wall cpu status=0
  shift
  wall_start="$EPOCHREALTIME"
  stage_children_cpu
  cpu_start="$stage_cpu"
  "$@" || status=$?
  wall="$(awk -v a="$wall_start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')"
  stage_children_cpu
  cpu="$(awk -v a="$cpu_start" -v b="$stage_cpu" 'BEGIN { printf "%.1f", b - a }')"
  stage_print "$name" "$wall" "$cpu"
  stage_wall_total="$(awk -v a="$stage_wall_total" -v b="$wall" 'BEGIN { printf "%.1f", a + b }')"
  stage_cpu_total="$(awk -v a="$stage_cpu_total" -v b="$cpu" 'BEGIN { printf "%.1f", a + b }')"
  return "$status"
}

stage_total() {
  stage_print total "$stage_wall_total" "$stage_cpu_total"
}
