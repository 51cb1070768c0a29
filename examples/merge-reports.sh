#!/usr/bin/env bash
# Joins the JSON reports of the shards of one list, REPORTS/shard-0.json to shard-(N-1).json, into one
# report in the list's order, on standard output. A missing shard is an error: its task did not run.
# Usage: examples/merge-reports.sh REPORTS N
set -euo pipefail

reports=${1:?usage: merge-reports.sh REPORTS N}
count=${2:?missing N}
for ((index = 0; index < count; index++)); do
  cat "$reports/shard-$index.json"
done
