#!/usr/bin/env bash
# The FLAC case: 24-bit stereo PCM at 48 kHz (pink noise) of SIZE_MIB with 16 MiB of digital silence in
# front and 256 KiB after, encoded by flac at level 5, and trimmed by tarvel-cli -a at threshold 0, side by
# side in each round with cp of the FLAC file, flac -t of it, sox's trim and ffmpeg's atrim to the same
# frames. Checks that the three trims decode to the same samples, and prints the median times, the ratios
# and tarvel-cli's peak resident memory. Build the project first.
#
# Usage: bench/flac-compare.sh [SIZE_MIB [ROUNDS]]    (defaults: 1024 MiB, 3 rounds)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVEL_BUILD:-$root/build}
size_mib=${1:-1024}
rounds=${2:-3}

for tool in flac sox ffmpeg; do
  if ! command -v "$tool" >/dev/null; then
    echo "flac-compare.sh: $tool is not installed; nothing to compare"
    exit 0
  fi
done

folder=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-flac-compare-XXXXXX")
trap 'rm -rf "$folder"' EXIT
cd "$folder"

frame_bytes=6
lead=$((16 * 1024 * 1024 / frame_bytes))
tail=$((256 * 1024 / frame_bytes))
loud=$((size_mib * 1024 * 1024 / frame_bytes - lead - tail))
sox -D -n -r 48000 -c 2 -b 24 take.wav synth "${loud}s" pinknoise vol 0.5 pad "${lead}s" "${tail}s"
flac -s -5 -o take.flac take.wav
rm take.wav
first=$lead
end=$((lead + loud))

cp_run=(cp take.flac copy.flac)
test_run=(flac -s -t take.flac)
sox_run=(sox take.flac sox.flac trim "${first}s" "=${end}s")
ffmpeg_run=(ffmpeg -v error -y -i take.flac -af "atrim=start_sample=${first}:end_sample=${end}" -c:a flac
  -sample_fmt s32 ffmpeg.flac)
tarvel_run=("$build/cli/tarvel-cli" -a take.flac)

# Each run starts with the source in the cache, nothing left to write back and a pause; prints nanoseconds.
nanoseconds() {
  sync
  cat take.flac >/dev/null
  sleep 2
  local start
  start=$(date +%s%N)
  "$@" >/dev/null
  echo $(($(date +%s%N) - start))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
samples() { flac -s -d -c --force-raw-format --endian=little --sign=signed "$1" | md5sum | cut -d' ' -f1; }

declare -A times
names=(cp test sox ffmpeg tarvel)
for ((round = 0; round < rounds; round++)); do
  # The order turns each round, so that no tool always runs after the same one.
  for ((i = 0; i < ${#names[@]}; i++)); do
    name=${names[(i + round) % ${#names[@]}]}
    run="${name}_run[@]"
    times[$name]+="$(nanoseconds "${!run}") "
    rm -f copy.flac
  done
  kept=$(samples _take.flac)
  [[ $kept == $(samples sox.flac) && $kept == $(samples ffmpeg.flac) ]] ||
    { echo "flac-compare.sh: the trims decode to different samples" >&2; exit 1; }
  rm -f sox.flac ffmpeg.flac _take.flac
done
peak=$( { /usr/bin/time -f %M "${tarvel_run[@]}" >/dev/null; } 2>&1 | tail -1)
rm -f _take.flac

declare -A median_of
for name in "${names[@]}"; do
  # shellcheck disable=SC2086
  median_of[$name]=$(median ${times[$name]})
done
awk -v size="$size_mib" -v rounds="$rounds" -v flac_mib="$(($(stat -c %s take.flac) / 1048576))" \
  -v load="$(cut -d' ' -f1 /proc/loadavg)" -v cp="${median_of[cp]}" -v check="${median_of[test]}" \
  -v sox="${median_of[sox]}" -v ffmpeg="${median_of[ffmpeg]}" -v tarvel="${median_of[tarvel]}" -v peak="$peak" 'BEGIN {
  faster = sox < ffmpeg ? sox : ffmpeg
  printf "FLAC case: %s MiB of 24-bit stereo PCM, %s MiB of FLAC at level 5; medians of %s rounds; load %s\n",
    size, flac_mib, rounds, load
  printf "cp of the FLAC file   %8.3f s\n", cp / 1e9
  printf "flac -t               %8.3f s\n", check / 1e9
  printf "sox trim              %8.3f s\n", sox / 1e9
  printf "ffmpeg atrim          %8.3f s\n", ffmpeg / 1e9
  printf "tarvel-cli -a         %8.3f s   %.2f x flac -t (goal <= 1), %.2f x the faster trim (goal <= 0.3)\n",
    tarvel / 1e9, tarvel / check, tarvel / faster
  printf "peak RSS of tarvel-cli %d KiB (goal <= 16384)\n", peak
}'
