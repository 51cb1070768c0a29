#!/usr/bin/env bash
# examples/parallel.sh over 2,000 files in 8 shards, where one bare name occurs in many folders: its
# results and its merged report must equal those of one tarvel-cli over the whole list, with no output
# claimed twice. An empty list converts nothing and exits 0.
# Usage: ParallelRecipeTest.sh TARVEL_CLI PROJECT_DIR
set -euo pipefail

cli=$1
project=$2
shards=8
work=$(mktemp -d /tmp/tarvel-parallel-test-XXXXXX)
export TARVEL_CLI=$cli
trap 'rm -rf "$work"' EXIT
source "$project/tests/slurm/DatasetTree.sh"

make_dataset_tree
run_whole_list

# The shards that rejected or failed a file exit non-zero, so parallel counts them.
mkdir "$work/parallel"
(cd "$work/parallel" &&
  "$project/examples/parallel.sh" "$work/files.txt" "$shards" out --base "$work/data" >report.json) || true
check_against_whole_list "$work/parallel"

mkdir "$work/empty"
: >"$work/empty/files.txt"
(cd "$work/empty" && "$project/examples/parallel.sh" files.txt "$shards" out >report.json 2>errors.txt) ||
  fail "an empty list exited $?: $(cat "$work/empty/errors.txt")"
[[ ! -s "$work/empty/report.json" && ! -s "$work/empty/errors.txt" && ! -e "$work/empty/out" ]] ||
  fail "an empty list made something"

echo "parallel: 2000 files in $shards shards match one run; an empty list converts nothing"
