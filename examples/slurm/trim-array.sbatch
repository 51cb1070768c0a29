#!/usr/bin/env bash
# One shard of a dataset a task: a Slurm job array over a list of files, one name a line. Task i of N
# takes the i-th of N runs of consecutive lines of the list and writes its JSON report to
# REPORTS/shard-i.json, so that joining the reports in task order gives them in the list's order. Each task
# places a listed name at its path below the base folder, so the tasks make the very tree that one run over
# the whole list makes:
#
#   find "$PWD/data" -iname '*.wav' | sort > files.txt
#   job=$(sbatch --parsable --array=0-7 examples/slurm/trim-array.sbatch "$PWD/files.txt" out reports \
#           --base "$PWD/data" -t 100)
#   sbatch --dependency=afterany:"$job" --wrap "examples/merge-reports.sh reports 8 > report.json"
#
# Arguments: LIST OUTPUT_DIR REPORTS [tarvel-cli option]...; the options, --base among them, go to every
# task (-o is OUTPUT_DIR, results are written as `tarvel-cli -o` writes them), and every task is given
# --keep-going, so that a file that cannot be read fails alone. The list, the files and both folders must
# be on storage that every node sees. TARVEL_CLI names the program when it is not on the PATH. A task exits
# as tarvel-cli does: 3 when it rejected a file, 1 when a file failed, so depend on the array with
# afterany. A task with no lines of the list converts nothing and exits 0.
#SBATCH --job-name=tarvel-trim
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail

list=${1:?usage: trim-array.sbatch LIST OUTPUT_DIR REPORTS [OPTION]...}
output=${2:?missing OUTPUT_DIR}
reports=${3:?missing REPORTS}
shift 3

index=${SLURM_ARRAY_TASK_ID:?run as a job array: sbatch --array=0-N}
count=${SLURM_ARRAY_TASK_COUNT:?run as a job array: sbatch --array=0-N}
total=$(wc -l <"$list")
per=$(((total + count - 1) / count))
first=$((index * per + 1))
last=$((first + per - 1))

mkdir -p "$reports"
sed -n "${first},${last}p" "$list" |
  "${TARVEL_CLI:-tarvel-cli}" --json --no-progress --keep-going -o "$output" --files-from=- "$@" \
    >"$reports/shard-$index.json"
