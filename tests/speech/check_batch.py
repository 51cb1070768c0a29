#!/usr/bin/env python3
"""Checks the speech batch against its own record, and the scorer against cuts whose score is known.

  check_batch.py DIR TARVEL-CLI

DIR holds a batch built by `speech_batch.py build`. Every failed check is printed; the exit status is 1
when any failed.
"""

import json
import os
import shutil
import sys
import tempfile

import numpy as np

import speech_batch as sb

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def db(amplitude):
    return 20.0 * np.log10(max(amplitude, 1e-9) / 32768.0)


def quiet_stretch(truth):
    """Room tone only: the tail after the last frame of the placed speech signal, where that is 50 ms
    or more, else the lead-in before its first one, unless a click lies there."""
    if truth["frames"] - truth["clean_to"] >= sb.frames_of_ms(50, truth["rate"]):
        return truth["clean_to"], truth["frames"]
    if truth["click_at"] is None and truth["clean_from"] >= sb.frames_of_ms(50, truth["rate"]):
        return 0, truth["clean_from"]
    return None


def check_take(truth, frames, rate):
    name = truth["name"]
    n, start, end = truth["frames"], truth["start"], truth["end"]
    expect(frames.shape == (n, 2) and rate == truth["rate"],
           "%s: %s frames at %d Hz, recorded %d stereo at %d" % (name, frames.shape, rate, n, truth["rate"]))
    expect(0 <= start < end <= n, "%s: speech [%d, %d) outside [0, %d)" % (name, start, end, n))
    least = int(0.3 * truth["rate"])
    if truth["speech_at_start"]:
        expect(start <= sb.frames_of_ms(sb.CUT_TOLERANCE_MS, rate), "%s: starts %d frames before the speech"
               % (name, start))
    else:
        expect(start >= least, "%s: lead-in of %d frames only" % (name, start))
    if truth["speech_at_end"]:
        expect(n - end <= sb.frames_of_ms(sb.CUT_TOLERANCE_MS, rate), "%s: ends %d frames after the speech"
               % (name, n - end))
    else:
        expect(n - end >= least, "%s: tail of %d frames only" % (name, n - end))

    samples = frames.astype(np.float64)
    dc = np.array(truth["dc"])
    stretch = quiet_stretch(truth)
    if stretch is not None:
        room = samples[stretch[0]:stretch[1]]
        # Hum and pink noise hold enough of the lowest frequencies to move a short stretch's mean.
        slack = 2.0 + (0.0 if truth["noise_db"] is None else 0.25 * sb.db_to_amplitude(truth["noise_db"]))
        expect(np.all(np.abs(room.mean(axis=0) - dc) <= slack), "%s: DC %s, recorded %s"
               % (name, room.mean(axis=0).round(1), dc))
        ac = room - room.mean(axis=0)
        if truth["background"] == "silence":
            expect(np.all(np.abs(room - dc) <= 0.55), "%s: digital silence holds other values" % name)
        elif truth["background"] == "dither":
            expect(set(np.unique(ac.round())) == {-1.0, 0.0, 1.0}, "%s: dither not of -1, 0 and 1" % name)
        else:
            measured = db(np.sqrt(np.mean(ac ** 2, axis=0)).max())
            expect(abs(measured - truth["noise_db"]) <= 1.5, "%s: room tone at %.1f dBFS RMS, recorded %.1f"
                   % (name, measured, truth["noise_db"]))

    speech = np.abs(samples[start:end] - dc).max()
    if truth["noise_db"] is None or truth["noise_db"] < -60.0:
        expect(abs(db(speech) - truth["peak_db"]) <= 0.5, "%s: speech peaks at %.1f dBFS, recorded %.1f"
               % (name, db(speech), truth["peak_db"]))

    if truth["click_at"] is not None:
        lead = np.abs(samples[:start - int(0.3 * rate)] - dc).max(axis=1)
        loudest = int(np.argmax(lead))
        expect(0 <= loudest - truth["click_at"] <= sb.frames_of_ms(5, rate),
               "%s: loudest lead-in frame %d, click recorded at %d" % (name, loudest, truth["click_at"]))

    # Where the room is digital silence, the bounds can be found again in the file itself: its first
    # and last frame at SPEECH_LEVEL_DB below its peak, to within the rounding to whole samples (half
    # a step on each sample, and on the peak that the level follows).
    if truth["background"] == "silence" and not any(truth["dc"]) and truth["click_at"] is None:
        magnitude = np.abs(samples).max(axis=1)
        level = magnitude.max() * 10.0 ** (sb.SPEECH_LEVEL_DB / 20.0)
        low = np.nonzero(magnitude >= level - 1.0)[0]
        high = np.nonzero(magnitude > level + 1.0)[0]
        expect(low[0] <= start <= high[0] and high[-1] < end <= low[-1] + 1,
               "%s: speech recorded at [%d, %d), found from %d..%d to %d..%d" %
               (name, start, end, low[0], high[0], high[-1] + 1, low[-1] + 1))


def check_batch(folder, truths):
    for truth, path in zip(truths, sb.take_paths(folder, truths)):
        check_take(truth, *sb.read_wav(path))
    groups = sb.groups_of(truths)
    for kind in ("silence", "dither", "white", "pink", "hum50", "hum60", "with DC", "with click",
                 "speech at an end", "noise over -60 dBFS"):
        expect(len(groups[kind]) > 0, "no take of kind %r" % kind)
    expect(len(groups["with click"]) == round(sb.CLICK_SHARE * len(truths)),
           "%d takes with a click" % len(groups["with click"]))
    speakers = [sum(t["speaker"] == s for t in truths) for s in sb.SPEAKER_NAMES]
    expect(max(speakers) - min(speakers) <= 1, "takes per speaker: %s" % speakers)
    peaks = [t["peak_db"] for t in truths]
    expect(min(peaks) < -25.0 and max(peaks) > -5.0, "speech peaks only from %.1f to %.1f dBFS"
           % (min(peaks), max(peaks)))


def check_builder_repeats():
    """The same command builds the same bytes."""
    with tempfile.TemporaryDirectory() as one, tempfile.TemporaryDirectory() as two:
        sb.build(one, 8)
        sb.build(two, 8)
        for name in ["truth.json"] + ["takes/" + t["name"] for t in sb.load_truth(one)]:
            with open(os.path.join(one, name), "rb") as a, open(os.path.join(two, name), "rb") as b:
                expect(a.read() == b.read(), "two builds differ in %s" % name)


def check_judge():
    """One take of 4 s at 48 kHz with speech from 1 s to 3 s: where each cut lands."""
    truth = {"name": "t", "rate": 48000, "frames": 192000, "start": 48000, "end": 144000}
    cases = [  # leading, trailing, intact, clean
        (48000, 48000, True, True),           # exactly the speech
        (48480, 48000, True, True),           # 10 ms of the onset cut
        (48481, 48000, False, False),         # 10 ms and a frame
        (48000, 48481, False, False),         # the same at the end
        (40800, 40800, True, True),           # 150 ms kept at each end
        (40799, 48000, True, False),          # a frame more before the speech
        (48000, 40799, True, False),          # and after it
        (0, 0, True, False),                  # nothing cut
        (192000, 0, False, False),            # everything cut
        (100000, 100000, False, False),       # the cuts cross inside the speech
        (150000, 0, False, False),            # the start cut past the speech's end
    ]
    for leading, trailing, intact, clean in cases:
        verdict = sb.judge(truth, leading, trailing)
        expect((verdict["intact"], verdict["clean"]) == (intact, clean),
               "cut (%d, %d): intact %s clean %s" % (leading, trailing, verdict["intact"], verdict["clean"]))
    expect(sb.judge(truth, 40000, 50000)["extra"] == (8000, 0) and
           sb.judge(truth, 40000, 50000)["cut"] == (0, 2000), "cut and kept frames of (40000, 50000)")
    rejected = sb.score([truth], {})[0]
    expect(not rejected["intact"] and not rejected["clean"], "a take with no result counts as cut")


def oracle(truths):
    return {t["name"]: (t["start"], t["frames"] - t["end"]) for t in truths}


def rates(truths, counts):
    verdicts = sb.score(truths, counts)
    return sb.percent([v["clean"] for v in verdicts]), sb.percent([v["intact"] for v in verdicts])


def check_scores(folder, truths):
    expect(rates(truths, oracle(truths)) == (100.0, 100.0), "the speech's own bounds: %s %% clean, %s %% intact"
           % rates(truths, oracle(truths)))
    nothing = {t["name"]: (0, 0) for t in truths}
    expect(rates(truths, nothing) == (0.0, 100.0), "nothing cut: %s %% clean, %s %% intact" % rates(truths, nothing))
    everything = {t["name"]: (t["frames"], 0) for t in truths}
    expect(rates(truths, everything)[1] == 0.0, "everything cut: %s %% intact" % rates(truths, everything)[1])
    # 150 ms kept beyond the speech at each end is clean, 160 ms is not (where there is that much).
    for ms, clean in ((150, 100.0), (160, 0.0)):
        roomy = [t for t in truths if not t["speech_at_start"] and not t["speech_at_end"]]
        wide = {t["name"]: (t["start"] - sb.frames_of_ms(ms, t["rate"]),
                            t["frames"] - t["end"] - sb.frames_of_ms(ms, t["rate"])) for t in roomy}
        expect(rates(roomy, wide) == (clean, 100.0), "%d ms kept: %s %% clean, %s %% intact" % ((ms,) + rates(roomy, wide)))


def check_readers(folder, truths, cli):
    """The --json, --counts and --results readers give the counts that were written, and tarvel-cli's
    own results and report agree."""
    some = truths[:24]
    truth_counts = oracle(some)
    with tempfile.TemporaryDirectory() as scratch:
        lines = [json.dumps({"file": os.path.join(folder, "takes", name), "status": "would-convert",
                             "leading_frames": cut[0], "trailing_frames": cut[1]})
                 for name, cut in truth_counts.items()]
        lines.append(json.dumps({"file": "/x/rejected.wav", "status": "rejected",
                                 "leading_frames": None, "trailing_frames": None}))
        expect(sb.counts_from_json_lines(lines) == dict(truth_counts, **{"rejected.wav": None}),
               "the JSON reader")
        listing = os.path.join(scratch, "counts")
        with open(listing, "w") as f:
            f.writelines("%s %d %d\n" % (name, *cut) for name, cut in truth_counts.items())
        expect(sb.counts_from_file(listing) == truth_counts, "the counts reader")

        # Results with a margin of the room kept at each end: digital silence, noise or dither.
        results = os.path.join(scratch, "results")
        os.makedirs(results)
        margins = {}
        for i, (truth, path) in enumerate(zip(some, sb.take_paths(folder, some))):
            frames, rate = sb.read_wav(path)
            leading = max(0, truth["start"] - 37 * i)
            trailing = max(0, truth["frames"] - truth["end"] - 53 * i)
            margins[truth["name"]] = (leading, trailing)
            name = ("_" if i % 2 else "") + truth["name"]
            with open(os.path.join(results, name), "wb") as out:
                out.write(sb.wav_bytes(frames[leading:truth["frames"] - trailing], rate))
        expect(sb.counts_from_results(folder, some, results) == margins, "the results reader")

        # tarvel-cli's results, written, and its report of the same run.
        written = os.path.join(scratch, "written")
        os.makedirs(written)
        command = "%s -a -t -60dB -m 10 -k 30" % cli
        reported = sb.counts_from_tarvel(folder, some, command)
        status = os.system("%s -o %s --no-progress -- %s > /dev/null" %
                           (command, written, " ".join(sb.take_paths(folder, some))))
        expect(status == 0, "%s exited with %d" % (command, status))
        found = sb.counts_from_results(folder, some, written)
        expect(found == reported and len(found) == len(some), "tarvel-cli's results and its --json report differ")


def main(argv):
    folder, cli = argv
    truths = sb.load_truth(folder)
    check_judge()
    check_batch(folder, truths)
    check_scores(folder, truths)
    check_readers(folder, truths, cli)
    check_builder_repeats()
    print("%d failed checks" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
