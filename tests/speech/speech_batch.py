#!/usr/bin/env python3
"""A batch of spoken takes with known speech bounds, and the score of a trim of it.

  speech_batch.py build DIR [--takes N]      writes DIR/takes/*.wav and DIR/truth.json
  speech_batch.py table DIR "ARGS"...         a Markdown table row for each tarvel-cli command line
  speech_batch.py score DIR SOURCE           scores one trim of the batch, SOURCE being one of
      --tarvel "CLI ARGS..."                 runs CLI ARGS... --json -n --no-progress on every take
      --json FILE                            reads tarvel-cli --json lines (- for standard input)
      --counts FILE                          reads lines "NAME LEADING TRAILING" (frames cut)
      --results DIR                          finds each result (NAME or _NAME) inside its take

The takes are real speech (the ALSA voice recordings and five espeak-ng voices), each at its own gain
and rate over its own background, placed at known offsets. The speech of a take lies from the first to
the last frame whose clean speech, before any background is added, reaches SPEECH_LEVEL_DB below the
clean speech's own peak on either channel (see speech_bounds). A take is clean when at most
CUT_TOLERANCE_MS of the speech is cut at each end and at most KEPT_TOLERANCE_MS of what lies outside it
is kept at each end.

Only python3, numpy, sox and espeak-ng are needed; everything is made from fixed seeds, so the same
command builds the same bytes.
"""

import argparse
import json
import math
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

SEED = 2802
DEFAULT_TAKES = 240
SPEECH_LEVEL_DB = -40.0
CUT_TOLERANCE_MS = 10
KEPT_TOLERANCE_MS = 150
RATES = (16000, 22050, 44100, 48000)
ALSA_DIR = "/usr/share/sounds/alsa"
ALSA_VOICES = ("Front_Center", "Front_Left", "Front_Right", "Rear_Center", "Rear_Left", "Rear_Right",
               "Side_Left", "Side_Right")
BACKGROUNDS = ("silence", "dither", "white", "pink", "hum")
# Shares of the batch, in BACKGROUNDS' order.
BACKGROUND_SHARES = (0.15, 0.15, 0.25, 0.25, 0.20)
CLICK_SHARE = 0.25
DC_SHARE = 0.30
SPEECH_AT_START_SHARE = 0.04
SPEECH_AT_END_SHARE = 0.04

# Six speakers: the ALSA recordings (one woman's voice) and five espeak-ng voices of other languages,
# variants and pitches, each (voice, pitch, words a minute, reverberance %, phrases). The phrases begin
# and end with soft sounds (fricatives, nasals, breathy vowels) as often as with loud ones, since that is
# where a cut goes wrong. The synthetic voices are dry, so four of them are given a room of their own
# (sox's reverb): a tail that decays into the noise over 100 ms or more, as a real room's does.
ESPEAK_SPEAKERS = (
    ("en-us+m3", 42, 165, 30, ("Five fine fish swam south.", "She sells shells, he says.",
                           "Thank you for the help.", "Hello, is anybody there?",
                           "Measure it twice, then cut once.", "Seven silver spoons.")),
    ("en-gb+f3", 68, 150, 15, ("Few films finish on time.", "Honestly, that was fast.",
                           "Shall we start with the sea?", "Very well, I will wait.",
                           "Maybe tomorrow morning.", "The thin thread broke.")),
    ("de+m5", 35, 155, 45, ("Schau mal, die Sonne scheint.", "Heute fahren wir nach Hause.",
                        "Vielleicht morgen früh.", "Fünf Flaschen Wasser, bitte.",
                        "Sag mir, was du siehst.", "Ich habe keine Zeit.")),
    ("fr+f2", 62, 160, 0, ("Ce soir, il fait froid.", "Chaque chose en son temps.",
                        "Félicitations à vous.", "Merci pour ce cadeau.",
                        "Si seulement je savais.", "Hier, nous sommes sortis.")),
    ("es+m1", 50, 170, 25, ("Sí, señor, sin falta.", "Hace frío esta mañana.",
                        "Feliz cumpleaños, amigo.", "Mañana vamos a la sierra.",
                        "Soy de Sevilla.", "Hasta luego, hermano.")),
)
SPEAKER_NAMES = ("alsa",) + tuple(speaker[0] for speaker in ESPEAK_SPEAKERS)


def frames_of_ms(ms, rate):
    """Milliseconds as frames at the take's own rate, rounded as tarvel-cli rounds them."""
    return (ms * rate + 500) // 1000


def db_to_amplitude(db):
    return 32768.0 * 10.0 ** (db / 20.0)


# --------------------------------------------------------------------------------------------------
# Speech sources

def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, **kwargs).stdout


def read_as_float(path, rate, reverberance=0):
    """Mono float samples at RATE, resampled by sox without dither, in the room of REVERBERANCE %
    (0: as it is). The scale does not matter: each take sets its own gain."""
    room = ["pad", "0", "0.8", "reverb", str(reverberance), "50", "60"] if reverberance else []
    raw = run(["sox", "-D", "-v", "0.5", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-"]
              + room + ["rate", "-v", str(rate)])
    return np.frombuffer(raw, dtype="<f4").astype(np.float64) * 32768.0


def gate_to_speech(samples, rate):
    """Zeroes what lies well outside the speech (a recording's own floor), with 5 ms ramps, so that the
    background of a take is only the one that the batch adds."""
    peak = np.max(np.abs(samples))
    loud = np.nonzero(np.abs(samples) >= peak * 10.0 ** ((SPEECH_LEVEL_DB - 10.0) / 20.0))[0]
    ramp = max(1, frames_of_ms(5, rate))
    gate = np.zeros(len(samples))
    first, last = loud[0], loud[-1] + 1
    gate[first:last] = 1.0
    shape = 0.5 - 0.5 * np.cos(np.pi * np.arange(1, ramp + 1) / (ramp + 1))
    lead = shape[-min(ramp, first):] if first else shape[:0]
    gate[first - len(lead):first] = lead
    tail = shape[::-1][:len(samples) - last]
    gate[last:last + len(tail)] = tail
    return samples * gate


class Sources:
    """The speakers' phrases, synthesised or read once and resampled once for each rate."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.cache = {}

    def phrase_count(self, speaker):
        return len(ALSA_VOICES) if speaker == 0 else len(ESPEAK_SPEAKERS[speaker - 1][4])

    def path(self, speaker, phrase):
        if speaker == 0:
            return os.path.join(ALSA_DIR, ALSA_VOICES[phrase] + ".wav")
        voice, pitch, speed, _, phrases = ESPEAK_SPEAKERS[speaker - 1]
        path = os.path.join(self.scratch, "espeak-%d-%d.wav" % (speaker, phrase))
        if not os.path.exists(path):
            run(["espeak-ng", "-v", voice, "-p", str(pitch), "-s", str(speed), "-w", path,
                 phrases[phrase]])
        return path

    def speech(self, speaker, phrase, rate):
        key = (speaker, phrase, rate)
        if key not in self.cache:
            reverberance = ESPEAK_SPEAKERS[speaker - 1][3] if speaker else 0
            samples = read_as_float(self.path(speaker, phrase), rate, reverberance)
            self.cache[key] = gate_to_speech(samples, rate)
        return self.cache[key]


# --------------------------------------------------------------------------------------------------
# Backgrounds

def pink_noise(rng, frames, rate):
    """Gaussian noise whose power falls 3 dB an octave from 20 Hz up (flat below), unit RMS."""
    size = 1 << (frames - 1).bit_length()  # a length that the FFT takes quickly
    spectrum = np.fft.rfft(rng.standard_normal(size))
    hz = np.fft.rfftfreq(size, 1.0 / rate)
    spectrum /= np.sqrt(np.maximum(hz, 20.0))
    spectrum[0] = 0.0
    noise = np.fft.irfft(spectrum, size)[:frames]
    return noise / np.sqrt(np.mean(noise ** 2))


def hum(rng, frames, rate, mains_hz):
    """Mains hum: the fundamental and two harmonics at random phases, unit RMS."""
    t = np.arange(frames) / rate
    wave = sum(gain * np.sin(2 * np.pi * mains_hz * (k + 1) * t + rng.uniform(0, 2 * np.pi))
               for k, gain in enumerate((1.0, 0.5, 0.3)))
    return wave / np.sqrt(np.mean(wave ** 2))


def click(rng, rate, peak):
    """A short decaying burst of 1 to 4 kHz, 1 to 5 ms long, of the given peak amplitude."""
    frames = max(2, frames_of_ms(int(rng.integers(1, 6)), rate))
    t = np.arange(frames) / rate
    burst = np.exp(-t / (t[-1] / 3.0 + 1e-9)) * np.sin(2 * np.pi * rng.uniform(1000, 4000) * t + 0.5)
    return burst * peak / np.max(np.abs(burst))


# --------------------------------------------------------------------------------------------------
# The batch

def spread(rng, count, shares, labels):
    """Exactly round(share × count) takes of each label (the first label takes the rest), in a
    shuffled order."""
    counts = [int(round(share * count)) for share in shares]
    counts[0] += count - sum(counts)
    out = [label for label, n in zip(labels, counts) for _ in range(n)]
    rng.shuffle(out)
    return out


def flags(rng, count, share):
    return spread(rng, count, (1.0 - share, share), (False, True))


def speech_bounds(clean):
    """[start, end) of the speech in a clean stereo track: from the first to the last frame where
    either channel reaches SPEECH_LEVEL_DB below the track's peak."""
    magnitude = np.max(np.abs(clean), axis=1)
    loud = np.nonzero(magnitude >= np.max(magnitude) * 10.0 ** (SPEECH_LEVEL_DB / 20.0))[0]
    return int(loud[0]), int(loud[-1]) + 1


def wav_bytes(samples, rate):
    """A canonical 44-byte header of 16-bit PCM and the interleaved samples."""
    data = samples.astype("<i2").tobytes()
    channels = samples.shape[1]
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1,
                         channels, rate, rate * channels * 2, channels * 2, 16, b"data", len(data))
    return header + data


def log_uniform(rng, low, high):
    return float(math.exp(rng.uniform(math.log(low), math.log(high))))


def make_take(index, sources, background, dc, has_click, speech_at_start, speech_at_end, seed=SEED):
    rng = np.random.default_rng([seed, index])
    speaker = index % len(SPEAKER_NAMES)
    rate = int(rng.choice(RATES))
    speech = sources.speech(speaker, int(rng.integers(sources.phrase_count(speaker))), rate)
    if rng.uniform() < 0.25:  # two phrases with a pause between them
        pause = np.zeros(int(rng.uniform(0.2, 0.7) * rate))
        second = sources.speech(speaker, int(rng.integers(sources.phrase_count(speaker))), rate)
        speech = np.concatenate([speech, pause, second])

    # Each channel its own gain, the louder one reaching the take's peak.
    peak_db = float(rng.uniform(-30.0, -1.0))
    gains = np.array([1.0, rng.uniform(0.6, 1.0)])
    rng.shuffle(gains)
    start, end = speech_bounds(np.stack([speech, speech], axis=1))
    # A recording that began during a word, or stopped before one ended, does so where the word is
    # loud (within 20 dB of the peak), in its first or last 300 ms.
    loud = np.nonzero(np.abs(speech) >= np.max(np.abs(speech)) * 0.1)[0]
    if speech_at_start:
        speech = speech[int(rng.choice(loud[loud < start + int(0.3 * rate)])):]
    if speech_at_end:
        loud = np.nonzero(np.abs(speech) >= np.max(np.abs(speech)) * 0.1)[0]
        speech = speech[:int(rng.choice(loud[loud >= end - int(0.3 * rate)])) + 1]
    speech = speech * (db_to_amplitude(peak_db) / np.max(np.abs(speech)))

    lead_s = 0.0 if speech_at_start else log_uniform(rng, 0.8 if has_click else 0.3, 3.0)
    tail_s = 0.0 if speech_at_end else log_uniform(rng, 0.3, 3.0)
    lead, tail = int(lead_s * rate), int(tail_s * rate)
    frames = lead + len(speech) + tail
    clean = np.zeros((frames, 2))
    clean[lead:lead + len(speech)] = speech[:, None] * gains[None, :]
    start, end = speech_bounds(clean)

    take = clean.copy()
    noise_db = None
    if background == "dither":
        take += rng.uniform(-0.5, 0.5, (frames, 2)) + rng.uniform(-0.5, 0.5, (frames, 2))
    elif background in ("white", "pink"):
        noise_db = float(rng.uniform(-80.0, -45.0))
        for channel in range(2):
            unit = rng.standard_normal(frames) if background == "white" else pink_noise(rng, frames, rate)
            take[:, channel] += unit * db_to_amplitude(noise_db)
    elif background == "hum":
        noise_db = float(rng.uniform(-75.0, -45.0))
        mains = int(rng.choice((50, 60)))
        background = "hum%d" % mains
        wave = hum(rng, frames, rate, mains) * db_to_amplitude(noise_db)
        take += wave[:, None] * np.array([1.0, rng.uniform(0.8, 1.0)])[None, :]

    offsets = [0.0, 0.0]
    if dc:
        offsets = [float(rng.choice((-1, 1)) * rng.uniform(20.0, 300.0))]
        offsets.append(offsets[0] * float(rng.uniform(0.5, 1.0)))
        take += np.array(offsets)[None, :]

    click_at = None
    if has_click:
        floor = noise_db if noise_db is not None else -90.0
        burst = click(rng, rate, db_to_amplitude(max(float(rng.uniform(-40.0, -8.0)), floor + 20.0)))
        click_at = int(rng.uniform(0.05 * rate, start - 0.35 * rate))
        take[click_at:click_at + len(burst)] += burst[:, None] * np.array([1.0, 0.8])[None, :]

    samples = np.clip(np.round(take), -32768, 32767).astype(np.int16)
    truth = {
        "name": "take%03d.wav" % index, "rate": rate, "frames": frames, "start": start, "end": end,
        "speaker": SPEAKER_NAMES[speaker], "background": background, "noise_db": noise_db,
        "peak_db": round(peak_db, 2), "dc": [round(v, 1) for v in offsets], "click_at": click_at,
        "speech_at_start": speech_at_start, "speech_at_end": speech_at_end,
        "clean_from": lead + int(np.nonzero(speech)[0][0]), "clean_to": lead + int(np.nonzero(speech)[0][-1]) + 1,
    }
    return samples, truth


def build(folder, count, seed=SEED):
    plan = np.random.default_rng([seed, 0, count])
    backgrounds = spread(plan, count, BACKGROUND_SHARES, BACKGROUNDS)
    dcs = flags(plan, count, DC_SHARE)
    # A take either starts with speech, ends with it, or has a lead-in and a tail; a click needs a
    # lead-in, so it goes to takes with both.
    edges = spread(plan, count, (1.0 - SPEECH_AT_START_SHARE - SPEECH_AT_END_SHARE,
                                 SPEECH_AT_START_SHARE, SPEECH_AT_END_SHARE), ("both", "start", "end"))
    with_lead = [i for i in range(count) if edges[i] != "start"]
    clicked = set(plan.choice(with_lead, size=int(round(CLICK_SHARE * count)), replace=False).tolist())

    shutil.rmtree(os.path.join(folder, "takes"), ignore_errors=True)
    os.makedirs(os.path.join(folder, "takes"))
    truths = []
    with tempfile.TemporaryDirectory() as scratch:
        sources = Sources(scratch)
        for i in range(count):
            samples, truth = make_take(i, sources, backgrounds[i], dcs[i], i in clicked,
                                       edges[i] == "start", edges[i] == "end", seed)
            with open(os.path.join(folder, "takes", truth["name"]), "wb") as out:
                out.write(wav_bytes(samples, truth["rate"]))
            truths.append(truth)
    with open(os.path.join(folder, "truth.json"), "w") as out:
        json.dump({"speech_level_db": SPEECH_LEVEL_DB, "takes": truths}, out, indent=1)


def load_truth(folder):
    with open(os.path.join(folder, "truth.json")) as f:
        return json.load(f)["takes"]


def take_paths(folder, truths):
    return [os.path.join(folder, "takes", t["name"]) for t in truths]


def read_wav(path):
    """The frames of a canonical 16-bit WAV (as the batch and tarvel's results are written), as an
    array of frames × channels."""
    with open(path, "rb") as f:
        data = f.read()
    channels, rate = struct.unpack_from("<HI", data, 22)
    size = struct.unpack_from("<I", data, 40)[0]
    if data[:4] != b"RIFF" or data[36:40] != b"data" or struct.unpack_from("<H", data, 34)[0] != 16:
        raise ValueError("%s: not a canonical 16-bit WAV" % path)
    return np.frombuffer(data[44:44 + size], dtype="<i2").reshape(-1, channels), rate


# --------------------------------------------------------------------------------------------------
# Scoring

def judge(truth, leading, trailing):
    """How a cut of LEADING and TRAILING frames treats one take: the speech cut and the non-speech
    kept at each end, in frames, and whether that is clean."""
    frames, start, end = truth["frames"], truth["start"], truth["end"]
    kept_from, kept_to = leading, frames - trailing
    if kept_from >= kept_to:  # nothing kept: all the speech is cut
        cut = (end - start, end - start)
        extra = (0, 0)
    else:
        cut = (max(0, min(kept_from, end) - start), max(0, end - max(kept_to, start)))
        extra = (max(0, start - kept_from), max(0, kept_to - end))
    cut_ok = max(cut) <= frames_of_ms(CUT_TOLERANCE_MS, truth["rate"])
    extra_ok = max(extra) <= frames_of_ms(KEPT_TOLERANCE_MS, truth["rate"])
    return {"cut": cut, "extra": extra, "intact": cut_ok, "clean": cut_ok and extra_ok}


def kind_of(truth):
    return truth["background"]


def score(truths, counts):
    """COUNTS maps a take's name to (leading, trailing) frames cut, or None when it was rejected."""
    verdicts = []
    for truth in truths:
        cut = counts.get(truth["name"])
        verdict = judge(truth, *cut) if cut is not None else {"cut": None, "extra": None,
                                                              "intact": False, "clean": False}
        verdicts.append(verdict)
    return verdicts


def percent(flags_):
    return 100.0 * sum(flags_) / len(flags_) if flags_ else float("nan")


def groups_of(truths):
    """The takes of each background kind, and those with DC, a click, speech at an end, or noise over
    -60 dBFS RMS, by index."""
    named = {"all": lambda t: True}
    for kind in ("silence", "dither", "white", "pink", "hum50", "hum60"):
        named[kind] = lambda t, kind=kind: kind_of(t) == kind
    named["with DC"] = lambda t: any(t["dc"])
    named["with click"] = lambda t: t["click_at"] is not None
    named["speech at an end"] = lambda t: t["speech_at_start"] or t["speech_at_end"]
    named["noise over -60 dBFS"] = lambda t: t["noise_db"] is not None and t["noise_db"] > -60.0
    return {name: [i for i, t in enumerate(truths) if test(t)] for name, test in named.items()}


def summary(truths, verdicts):
    return [(name, len(members), percent([verdicts[i]["clean"] for i in members]),
             percent([verdicts[i]["intact"] for i in members]))
            for name, members in groups_of(truths).items() if members]


def describe(truth, verdict):
    """Why a take is not clean, in milliseconds, with what its lead-in holds."""
    if verdict["cut"] is None:
        return "no result"
    ms = lambda frames: 1000.0 * frames / truth["rate"]
    parts = []
    for end, cut, extra in (("start", verdict["cut"][0], verdict["extra"][0]),
                            ("end", verdict["cut"][1], verdict["extra"][1])):
        if cut > frames_of_ms(CUT_TOLERANCE_MS, truth["rate"]):
            parts.append("%s: %.0f ms of speech cut" % (end, ms(cut)))
        if extra > frames_of_ms(KEPT_TOLERANCE_MS, truth["rate"]):
            parts.append("%s: %.0f ms kept" % (end, ms(extra)))
    context = "%s%s, peak %.1f dBFS" % (
        truth["background"], "" if truth["noise_db"] is None else " %.1f dBFS" % truth["noise_db"],
        truth["peak_db"])
    if any(truth["dc"]):
        context += ", DC %+.0f" % truth["dc"][0]
    if truth["click_at"] is not None:
        context += ", click at %.2f s (speech at %.2f s)" % (truth["click_at"] / truth["rate"],
                                                            truth["start"] / truth["rate"])
    return "%s [%s; %s]" % ("; ".join(parts), truth["speaker"], context)


def counts_from_json_lines(lines):
    counts = {}
    for line in lines:
        line = line.strip()
        if not line:
            continue
        report = json.loads(line)
        name = os.path.basename(report["file"])
        if report.get("leading_frames") is None or report.get("trailing_frames") is None:
            counts[name] = None
        else:
            counts[name] = (int(report["leading_frames"]), int(report["trailing_frames"]))
    return counts


def counts_from_file(path):
    counts = {}
    with (sys.stdin if path == "-" else open(path)) as f:
        for line in f:
            fields = line.split()
            if fields:
                counts[fields[0]] = (int(fields[1]), int(fields[2]))
    return counts


def locate(source, result):
    """Where RESULT lies in SOURCE as a run of whole frames: (leading, trailing) frames, or None."""
    if len(result) == 0:
        return (len(source), 0)
    if len(result) > len(source):
        return None
    nonzero = np.nonzero(np.any(result != 0, axis=1))[0]
    anchor = int(nonzero[0]) if len(nonzero) else 0
    candidates = np.nonzero(np.all(source == result[anchor], axis=1))[0] - anchor
    for offset in candidates:
        if 0 <= offset <= len(source) - len(result) and \
                np.array_equal(source[offset:offset + len(result)], result):
            return (int(offset), len(source) - len(result) - int(offset))
    return None


def counts_from_results(batch, truths, results):
    counts = {}
    for truth, path in zip(truths, take_paths(batch, truths)):
        for name in (truth["name"], "_" + truth["name"]):
            found = os.path.join(results, name)
            if os.path.exists(found):
                counts[truth["name"]] = locate(read_wav(path)[0], read_wav(found)[0])
                break
    return counts


def counts_from_tarvel(batch, truths, command):
    argv = shlex.split(command) + ["--json", "-n", "--no-progress", "--"] + take_paths(batch, truths)
    done = subprocess.run(argv, stdout=subprocess.PIPE, text=True)
    if done.returncode not in (0, 3):
        raise SystemExit("%s exited with %d" % (command, done.returncode))
    return counts_from_json_lines(done.stdout.splitlines())


def print_score(truths, verdicts, out=sys.stdout, failures=False):
    print("%-22s %5s %8s %14s" % ("takes", "count", "clean %", "no speech cut %"), file=out)
    for name, n, clean, intact in summary(truths, verdicts):
        print("%-22s %5d %8.1f %14.1f" % (name, n, clean, intact), file=out)
    if failures:
        for truth, verdict in zip(truths, verdicts):
            if not verdict["clean"]:
                print("%s: %s" % (truth["name"], describe(truth, verdict)), file=out)


def print_table(batch, truths, lines):
    """One row for each command line: its clean and intact shares, then the clean share of each group
    of takes. The first word of a line is the program; the table shows the rest. The lines run one after
    another: tarvel-cli holds each take while it plans it, even in a dry run, so a second run on the same
    takes at the same time fails on the ones it finds in use."""
    scored = [score(truths, counts_from_tarvel(batch, truths, line)) for line in lines]
    groups = [name for name, _, _, _ in summary(truths, scored[0])]
    print("| command line | clean % | no speech cut % | " +
          " | ".join("%s (%d)" % (g, len(groups_of(truths)[g])) for g in groups[1:]) + " |")
    print("| --- " * (len(groups) + 2) + "|")
    for line, verdicts in zip(lines, scored):
        rows = summary(truths, verdicts)
        print("| `%s` | %.1f | %.1f | " % (" ".join(shlex.split(line)[1:]), rows[0][2], rows[0][3]) +
              " | ".join("%.0f" % clean for _, _, clean, _ in rows[1:]) + " |")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    make = commands.add_parser("build", help="build the batch in DIR")
    make.add_argument("dir")
    make.add_argument("--takes", type=int, default=DEFAULT_TAKES)
    make.add_argument("--seed", type=int, default=SEED,
                      help="another batch of the same kinds, to check that a rule tuned on one fits others")
    rate_it = commands.add_parser("score", help="score one trim of the batch in DIR")
    rate_it.add_argument("dir")
    source = rate_it.add_mutually_exclusive_group(required=True)
    source.add_argument("--tarvel", metavar="COMMAND")
    source.add_argument("--json", metavar="FILE")
    source.add_argument("--counts", metavar="FILE")
    source.add_argument("--results", metavar="DIR")
    rate_it.add_argument("--failures", action="store_true", help="list every take not clean, and why")
    rate_it.add_argument("--require-clean", type=float, metavar="PERCENT")
    rate_it.add_argument("--require-intact", type=float, metavar="PERCENT")
    table = commands.add_parser("table", help="a Markdown table of tarvel-cli command lines on DIR")
    table.add_argument("dir")
    table.add_argument("lines", nargs="+", metavar="COMMAND")
    args = parser.parse_args(argv)

    if args.command == "build":
        build(args.dir, args.takes, args.seed)
        return 0
    truths = load_truth(args.dir)
    if args.command == "table":
        print_table(args.dir, truths, args.lines)
        return 0
    if args.tarvel:
        counts = counts_from_tarvel(args.dir, truths, args.tarvel)
    elif args.json:
        with (sys.stdin if args.json == "-" else open(args.json)) as f:
            counts = counts_from_json_lines(f)
    elif args.counts:
        counts = counts_from_file(args.counts)
    else:
        counts = counts_from_results(args.dir, truths, args.results)
    verdicts = score(truths, counts)
    print_score(truths, verdicts, failures=args.failures)
    clean = percent([v["clean"] for v in verdicts])
    intact = percent([v["intact"] for v in verdicts])
    status = 0
    if args.require_clean is not None and clean < args.require_clean:
        print("clean: %.1f %% < %.1f %%" % (clean, args.require_clean), file=sys.stderr)
        status = 1
    if args.require_intact is not None and intact < args.require_intact:
        print("no speech cut: %.1f %% < %.1f %%" % (intact, args.require_intact), file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
