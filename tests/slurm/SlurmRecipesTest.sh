#!/usr/bin/env bash
# The test labelled `slurm`: starts a one-host Slurm (scripts/slurm-local), submits the job array of
# examples/slurm/trim-array.sbatch over 2,000 generated files in 8 shards with the merge step after it,
# and runs examples/parallel.sh over the same list; every result and both merged reports must equal those
# of one tarvel-cli over the whole list. Everything it started is stopped and removed on the way out.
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

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

"$project/scripts/slurm-local" start

# 2,000 takes of a few KiB in 20 folders, with silences of their own lengths; every 97th is mono, which
# the default rules reject, so that the reports hold rejections too.
python3 - "$work/data" <<'PYTHON'
import os, struct, sys
root = sys.argv[1]
for i in range(2000):
    lead, loud, tail = i % 37, 200 + i % 113, (i * 7) % 41
    frames = b"\0\0\0\0" * lead
    frames += b"".join(struct.pack("<hh", 1000 + (j * 31) % 20000, -1000 - j) for j in range(loud))
    frames += b"\0\0\0\0" * tail
    channels = 1 if i % 97 == 0 else 2
    header = b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVEfmt "
    header += struct.pack("<IHHIIHH", 16, 1, channels, 44100, 44100 * 2 * channels, 2 * channels, 16)
    header += b"data" + struct.pack("<I", len(frames))
    folder = os.path.join(root, "set%02d" % (i % 20))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "take%04d.wav" % i), "wb") as out:
        out.write(header + frames)
PYTHON
find "$work/data" -name '*.wav' | sort >"$work/files.txt"
[[ $(wc -l <"$work/files.txt") == 2000 ]] || fail "the files were not made"

# The one-process run, which the recipes must match; it rejects the mono files and exits 3.
mkdir "$work/one"
status=0
(cd "$work/one" && "$cli" --json --no-progress -o out --files-from="$work/files.txt" >report.json) || status=$?
[[ $status == 3 ]] || fail "the one-process run exited $status"

# The Slurm job array and its merge step, waited for.
mkdir "$work/array"
job=$(sbatch --parsable --array=0-$((shards - 1)) --chdir="$work/array" --output="$work/array/task-%a.log" \
  "$project/examples/slurm/trim-array.sbatch" "$work/files.txt" out reports)
merge=$(sbatch --parsable --dependency=afterany:"$job" --chdir="$work/array" --output="$work/array/merge.log" \
  --wrap "$project/examples/merge-reports.sh reports $shards > report.json")
for ((tries = 0; tries < 240; tries++)); do
  [[ -z $(squeue -h -j "$job,$merge" 2>/dev/null) ]] && break
  sleep 0.5
done
[[ -z $(squeue -h -j "$job,$merge" 2>/dev/null) ]] || fail "the job array did not end within 2 minutes"
[[ -s "$work/array/report.json" ]] || fail "the merge step made no report: $(cat "$work/array"/*.log)"
diff -r "$work/one/out" "$work/array/out" || fail "the array's results differ from the one-process run's"
cmp "$work/one/report.json" "$work/array/report.json" || fail "the array's merged report differs"

# The GNU parallel recipe on this host; the shards that rejected files exit 3, so parallel counts them.
mkdir "$work/parallel"
(cd "$work/parallel" && "$project/examples/parallel.sh" "$work/files.txt" "$shards" out >report.json) || true
diff -r "$work/one/out" "$work/parallel/out" || fail "the parallel recipe's results differ"
cmp "$work/one/report.json" "$work/parallel/report.json" || fail "the parallel recipe's report differs"

echo "slurm: 2000 files in $shards shards by the job array and by GNU parallel match one run"
echo "1 passed, 0 failed"
