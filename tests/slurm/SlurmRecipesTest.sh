#!/usr/bin/env bash
# The test labelled `slurm`: starts a one-host Slurm (scripts/slurm-local), submits the job array of
# examples/slurm/trim-array.sbatch over 2,000 generated files in 8 shards with the merge step after it,
# and runs examples/parallel.sh over the same list, in a tree where one bare name occurs in many folders;
# every result and both merged reports must equal those of one tarvel-cli over the whole list, and no
# output may be claimed twice. Everything it started is stopped and removed on the way out.
# Where Slurm cannot start, the test fails with the reason.
# Usage: SlurmRecipesTest.sh TARVEL_CLI PROJECT_DIR
set -euo pipefail

cli=$1
project=$2
shards=8
work=$(mktemp -d /tmp/tarvel-slurm-test-XXXXXX)
export TARVEL_SLURM_DIR=$work/slurm
export SLURM_CONF=$TARVEL_SLURM_DIR/slurm.conf
export TARVEL_CLI=$cli
cleanup() {
  "$project/scripts/slurm-local" stop
  rm -rf "$work"
}
trap cleanup EXIT

source "$project/tests/slurm/DatasetTree.sh"

"$project/scripts/slurm-local" start

make_dataset_tree
run_whole_list

# The Slurm job array and its merge step, waited for.
mkdir "$work/array"
job=$(sbatch --parsable --array=0-$((shards - 1)) --chdir="$work/array" --output="$work/array/task-%a.log" \
  "$project/examples/slurm/trim-array.sbatch" "$work/files.txt" out reports --base "$work/data")
merge=$(sbatch --parsable --dependency=afterany:"$job" --chdir="$work/array" --output="$work/array/merge.log" \
  --wrap "$project/examples/merge-reports.sh reports $shards > report.json")
for ((tries = 0; tries < 240; tries++)); do
  [[ -z $(squeue -h -j "$job,$merge" 2>/dev/null) ]] && break
  sleep 0.5
done
[[ -z $(squeue -h -j "$job,$merge" 2>/dev/null) ]] || fail "the job array did not end within 2 minutes"
[[ -s "$work/array/report.json" ]] || fail "the merge step made no report: $(cat "$work/array"/*.log)"
check_against_whole_list "$work/array"

# The GNU parallel recipe on this host; the shards that rejected or failed files exit non-zero, so
# parallel counts them.
mkdir "$work/parallel"
(cd "$work/parallel" &&
  "$project/examples/parallel.sh" "$work/files.txt" "$shards" out --base "$work/data" >report.json) || true
check_against_whole_list "$work/parallel"

echo "slurm: 2000 files in $shards shards by the job array and by GNU parallel match one run"
echo "1 passed, 0 failed"
