#!/usr/bin/env bash
# Trims one generated recording, silence at both ends around loud sound (case 2 of tarvel-bench), with
# sox's silence effect and with tarvel-cli, checks that both keep the same frames, and prints the median
# times of the two and their ratio. Build the project first.
#
# Usage: bench/compare.sh [SIZE_MIB [ROUNDS]]    (defaults: 1024 MiB, 3 rounds)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVEL_BUILD:-$root/build}
size_mib=${1:-1024}
rounds=${2:-3}

if ! command -v sox >/dev/null; then
  echo "compare.sh: sox is not installed; nothing to compare"
  exit 0
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-compare-XXXXXX")
trap 'rm -rf "$folder"' EXIT
cd "$folder"
"$build/bench/tarvel-bench" --size-mib "$size_mib" --generate 2 take.wav

# Each silence pass drops frames until one sample is above 0, the reverses make the second pass work on
# the end: both ends lose exactly their frames of zeros, as tarvel-cli does with threshold 0.
sox_trim=(sox take.wav sox.wav silence 1 1s 0 reverse silence 1 1s 0 reverse)
tarvel_trim=("$build/cli/tarvel-cli" take.wav)

# Runs a command as tarvel-bench runs each of its own: with nothing left to write back from the one before,
# the recording in the cache (tarvel-cli drops its source from the cache) and after a pause for the memory
# freed before to be handed back. Prints its time in nanoseconds.
nanoseconds() {
  sync
  cat take.wav >/dev/null
  sleep 3
  local start
  start=$(date +%s%N)
  "$@" >/dev/null
  echo $(($(date +%s%N) - start))
}

# The bytes after a WAV file's data tag and size field: its frames, whatever came before them.
frames_of() {
  local tag
  tag=$(head -c 4096 "$1" | grep -obUa data | head -1 | cut -d: -f1)
  tail -c +$((tag + 9)) "$1"
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

sox_times=()
tarvel_times=()
for ((round = 0; round < rounds; round++)); do
  if ((round % 2 == 0)); then
    sox_times+=("$(nanoseconds "${sox_trim[@]}")")
    tarvel_times+=("$(nanoseconds "${tarvel_trim[@]}")")
  else
    tarvel_times+=("$(nanoseconds "${tarvel_trim[@]}")")
    sox_times+=("$(nanoseconds "${sox_trim[@]}")")
  fi
  if ! cmp -s <(frames_of sox.wav) <(frames_of _take.wav); then
    echo "compare.sh: sox and tarvel-cli kept different frames" >&2
    exit 1
  fi
  rm -f sox.wav _take.wav
  awk -v r=$((round + 1)) -v s="${sox_times[round]}" -v t="${tarvel_times[round]}" \
    'BEGIN { printf "round %d: sox %.3f s, tarvel-cli %.3f s\n", r, s / 1e9, t / 1e9 }'
done

sox_median=$(median "${sox_times[@]}")
tarvel_median=$(median "${tarvel_times[@]}")
awk -v s="$sox_median" -v t="$tarvel_median" -v size="$size_mib" -v rounds="$rounds" -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
  printf "case 2 (%s MiB), medians of %s rounds, same frames kept; load average %s\n", size, rounds, load
  printf "sox silence effect %8.3f s\ntarvel-cli         %8.3f s\nratio              %8.1f x\n", s / 1e9, t / 1e9, s / t
}'
