#!/usr/bin/env python3
"""The best single setting, tuned to the speech batch, of three fixed-threshold trims:

  baselines.py DIR TARVEL-CLI [--jobs N] [--only tarvel|sox|topdb]

- tarvel-cli as it is: -t in dB over a grid, with -m and -k over grids (the any-file mode, -a);
- sox's silence effect, run forward and on the reversed take (`silence 1 D T reverse silence 1 D T
  reverse`), over a grid of durations D and thresholds T in dB;
- a top_db rule on frame RMS as librosa's trim applies it (frames of 2048 samples every 512, centred
  with zero padding, on the channels' mean; a frame is sound when its RMS lies less than top_db below
  the loudest frame's; the kept samples run from the first sound frame's start to the last one's end),
  reimplemented here in numpy.

For each it prints the setting with the most clean takes (ties: the most with no speech cut) and the
batch's table for it, and for tarvel-cli also how many takes some setting of the grid makes clean.
"""

import argparse
import concurrent.futures
import itertools
import os
import subprocess
import sys

import numpy as np

import speech_batch as sb

TARVEL_DB = [x / 2.0 for x in range(-170, -29, 4)]  # -85 to -15 dB in 2 dB steps
TARVEL_MIN_SOUND = (0, 5, 10, 20, 30, 50, 80)
TARVEL_KEEP = (0, 20, 50, 100)
SOX_DB = list(range(-84, -17, 4))
SOX_DURATIONS = ("0.001", "0.005", "0.02", "0.05", "0.1")
TOP_DB = list(range(10, 81))
TOPDB_FRAME, TOPDB_HOP = 2048, 512


def best(truths, scored):
    """SCORED: (setting, counts) pairs; the setting with the most clean takes, then the most intact."""
    ranked = []
    for setting, counts in scored:
        verdicts = sb.score(truths, counts)
        ranked.append((sum(v["clean"] for v in verdicts), sum(v["intact"] for v in verdicts),
                       setting, verdicts))
    ranked.sort(key=lambda r: (r[0], r[1]), reverse=True)
    return ranked


def sweep_tarvel(batch, truths, cli, jobs):
    settings = list(itertools.product(TARVEL_DB, TARVEL_MIN_SOUND, TARVEL_KEEP))

    def one(setting):
        db, min_sound, keep = setting
        line = "%s -a -t %gdB -m %d -k %d" % (cli, db, min_sound, keep)
        return line, sb.counts_from_tarvel(batch, truths, line)

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        return list(pool.map(one, settings))


def sox_cut(path, duration, db, reverse):
    command = ["sox", "-D", path, "-t", "raw", "-"] + (["reverse"] if reverse else []) + \
        ["silence", "1", duration, "%dd" % db]
    out = subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return len(out) // 4  # 16-bit stereo frames kept


def sweep_sox(batch, truths, jobs, db_grid=SOX_DB, durations=SOX_DURATIONS):
    paths = sb.take_paths(batch, truths)
    settings = list(itertools.product(durations, db_grid))

    def one(job):
        (duration, db), (truth, path) = job
        forward = sox_cut(path, duration, db, False)
        backward = sox_cut(path, duration, db, True)
        return (duration, db), truth["name"], (truth["frames"] - forward, truth["frames"] - backward)

    results = {s: {} for s in settings}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for setting, name, cut in pool.map(one, itertools.product(settings, zip(truths, paths))):
            results[setting][name] = cut
    return [("sox in out silence 1 %s %dd reverse silence 1 %s %dd reverse" % (d, t, d, t), results[(d, t)])
            for d, t in settings]


def frame_rms_db(path):
    """Frame RMS in dB below the loudest frame, as the top_db rule measures it."""
    frames, _ = sb.read_wav(path)
    mono = frames.astype(np.float64).mean(axis=1) / 32768.0
    padded = np.pad(mono, TOPDB_FRAME // 2)
    count = 1 + (len(padded) - TOPDB_FRAME) // TOPDB_HOP
    squares = np.concatenate([[0.0], np.cumsum(padded ** 2)])
    starts = np.arange(count) * TOPDB_HOP
    power = (squares[starts + TOPDB_FRAME] - squares[starts]) / TOPDB_FRAME
    db = 10.0 * np.log10(np.maximum(power, 1e-10))
    return db - max(db.max(), -100.0)


def topdb_cut(levels, frames, top_db):
    sound = np.nonzero(levels > -top_db)[0]
    if len(sound) == 0:
        return (frames, 0)
    start = int(sound[0]) * TOPDB_HOP
    end = min(frames, (int(sound[-1]) + 1) * TOPDB_HOP)
    return (start, frames - end)


def sweep_topdb(batch, truths):
    levels = [frame_rms_db(p) for p in sb.take_paths(batch, truths)]
    return [("top_db %d" % top_db,
             {t["name"]: topdb_cut(l, t["frames"], top_db) for t, l in zip(truths, levels)})
            for top_db in TOP_DB]


def report(title, truths, ranked):
    clean, intact, setting, verdicts = ranked[0]
    n = len(truths)
    print("## %s: best `%s`: %.1f %% clean, %.1f %% no speech cut" %
          (title, setting, 100.0 * clean / n, 100.0 * intact / n))
    sb.print_score(truths, verdicts)
    print()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("dir")
    parser.add_argument("cli")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--only", choices=("tarvel", "sox", "topdb"))
    args = parser.parse_args(argv)
    truths = sb.load_truth(args.dir)

    if args.only in (None, "tarvel"):
        scored = sweep_tarvel(args.dir, truths, args.cli, args.jobs)
        ranked = best(truths, scored)
        report("tarvel-cli today", truths, ranked)
        report("tarvel-cli today, -k 0", truths, best(truths, [s for s in scored if s[0].endswith(" -k 0")]))
        any_clean = [any(r[3][i]["clean"] for r in ranked) for i in range(len(truths))]
        print("Takes that some setting of the grid makes clean: %.1f %%\n" % sb.percent(any_clean))
    if args.only in (None, "topdb"):
        report("top_db rule on frame RMS", truths, best(truths, sweep_topdb(args.dir, truths)))
    if args.only in (None, "sox"):
        ranked = best(truths, sweep_sox(args.dir, truths, args.jobs))
        report("sox silence (coarse grid)", truths, ranked)
        duration, db = ranked[0][2].split()[5], int(ranked[0][2].split()[6][:-1])
        fine = sweep_sox(args.dir, truths, args.jobs, range(db - 3, db + 4),
                         sorted({duration} | set(SOX_DURATIONS)))
        report("sox silence (fine grid)", truths, best(truths, fine))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
