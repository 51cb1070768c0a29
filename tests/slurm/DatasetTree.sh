# The dataset that the recipe tests shard, and the checks of a sharded run against one run over the whole
# list; sourced by SlurmRecipesTest.sh and ParallelRecipeTest.sh, with `work` and `cli` set.

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# 2,000 takes of a few KiB in 40 folders, nested as a dataset's sessions are, where each bare name
# (take_00.wav to take_49.wav) occurs in every folder; silences of their own lengths; every 97th is mono,
# which the default rules reject. The list names them by absolute paths, in order, with one name in the
# middle that does not exist, which --keep-going fails alone.
make_dataset_tree() {
  python3 - "$work/data" "$work/files.txt" <<'PYTHON'
import os, struct, sys
root, list_path = sys.argv[1], sys.argv[2]
groups = ["Choir/Basses", "Field Notes/Day 2", "retakes/old"]
names = []
for i in range(2000):
    lead, loud, tail = i % 37, 200 + i % 113, (i * 7) % 41
    frames = b"\0\0\0\0" * lead
    frames += b"".join(struct.pack("<hh", 1000 + (j * 31) % 20000, -1000 - j) for j in range(loud))
    frames += b"\0\0\0\0" * tail
    channels = 1 if i % 97 == 0 else 2
    header = b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVEfmt "
    header += struct.pack("<IHHIIHH", 16, 1, channels, 44100, 44100 * 2 * channels, 2 * channels, 16)
    header += b"data" + struct.pack("<I", len(frames))
    part = i // 50
    folder = os.path.join(root, "Sess\u00e3o %d" % (part % 5), groups[part % 3], "part %02d" % part)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "take_%02d.wav" % (i % 50))
    with open(path, "wb") as out:
        out.write(header + frames)
    names.append(path)
names.sort()
names.insert(1000, os.path.join(root, "missing", "take_00.wav"))
with open(list_path, "w") as out:
    out.write("".join(name + "\n" for name in names))
PYTHON
  [[ $(wc -l <"$work/files.txt") == 2001 ]] || fail "the files were not made"
}

# The one-process run that the recipes must match, in $work/one; it rejects the mono files and fails the
# missing one, and so exits 1.
run_whole_list() {
  mkdir "$work/one"
  local status=0
  (cd "$work/one" && "$cli" --json --no-progress --keep-going --base "$work/data" -o out \
    --files-from="$work/files.txt" >report.json) || status=$?
  [[ $status == 1 ]] || fail "the one-process run exited $status"
  check_claims "$work/one"
}

# Every converted file has a result of its own, and nothing else is in the output tree.
check_claims() {
  python3 - "$1/report.json" "$1/out" <<'PYTHON' || fail "$1: an output is claimed twice, or not made"
import collections, json, os, sys
lines = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
outputs = [line["output"] for line in lines if line["status"] == "converted"]
twice = [path for path, count in collections.Counter(outputs).items() if count > 1]
made = sum(len(files) for _, _, files in os.walk(sys.argv[2]))
statuses = collections.Counter(line["status"] for line in lines)
print(sys.argv[1], dict(statuses), made, "results")
sys.exit(1 if twice or made != len(outputs) or len(outputs) != 1979 else 0)
PYTHON
}

# A sharded run in $1 made what the one run made: the same results, and the same report.
check_against_whole_list() {
  diff -r "$work/one/out" "$1/out" || fail "$1: the results differ from the one-process run's"
  cmp "$work/one/report.json" "$1/report.json" || fail "$1: the merged report differs"
  check_claims "$1"
}
