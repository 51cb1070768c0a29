#!/usr/bin/env bash
# The Slurm recipe with GNU parallel, on this host or on many: the list of files (one name a line) is cut
# into N runs of consecutive lines, one tarvel-cli a run, and their JSON reports are printed in the list's
# order on standard output (parallel --keep-order). Each run places a listed name at its path below the
# base folder, so the runs make the very tree that one run over the whole list makes:
#
#   find "$PWD/data" -iname '*.wav' | sort > files.txt
#   examples/parallel.sh files.txt 8 out --base "$PWD/data" -t 100 > report.json
#
# Arguments: LIST N OUTPUT_DIR [tarvel-cli option]...; the options, --base among them, go to every run, and
# every run is given --keep-going, so that a file that cannot be read fails alone. An empty list converts
# nothing. TARVEL_SSHLOGIN, when set, goes to parallel's --sshlogin (such as "8/host1,8/host2,:"); the
# files, the list and OUTPUT_DIR must then be on storage that every host sees, at the same paths (give them
# as absolute paths), and tarvel-cli on each host's PATH. TARVEL_CLI names the program when it is not on
# the PATH. The status is parallel's: the number of runs that did not exit 0.
set -euo pipefail

list=$(realpath "${1:?usage: parallel.sh LIST N OUTPUT_DIR [OPTION]...}")
count=${2:?missing N}
output=${3:?missing OUTPUT_DIR}
shift 3

options=""
(($# == 0)) || options=$(printf ' %q' "$@")
total=$(wc -l <"$list")
((total > 0)) || exit 0
per=$(((total + count - 1) / count))
hosts=()
[[ -n "${TARVEL_SSHLOGIN:-}" ]] && hosts=(--sshlogin "$TARVEL_SSHLOGIN")

# Each run is handed the first line of its run of lines; it takes its names with sed, where it runs.
seq 1 "$per" "$total" |
  parallel --will-cite --keep-order --jobs "$count" "${hosts[@]}" \
    "sed -n '{},+$((per - 1))p' $(printf '%q' "$list") |
       $(printf '%q' "${TARVEL_CLI:-tarvel-cli}") --json --no-progress --keep-going -o $(printf '%q' "$output") --files-from=-$options"
