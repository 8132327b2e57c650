#!/usr/bin/env python3
"""A stand-in for whisper.cpp's whisper-cli in the caption tests: it takes the same command line

    whisper-cli -m MODEL -f WAV -l LANG -pp -osrt -of BASE

prints progress reports ("progress = N%") on standard error, and writes BASE.srt with one cue per
stretch of sound it hears in the WAV (simple energy detection, no recognition): the cue texts come
from KD_FAKE_WHISPER_TEXTS (separated by "|"), else "말소리 N".

KD_FAKE_WHISPER_MODE chooses a behaviour:
  ok (default)   progress, cues, exit 0
  nofile         progress, no .srt, exit 0
  empty          an empty .srt, exit 0
  hang           one progress report, then waits for good
  flood          megabytes of output around the progress reports, then as ok
  badprogress    only malformed reports (150 %, no digits, no %), then as ok
  grandchild     starts a helper that keeps the output pipe open for a minute, then as ok
  fixed          progress, then the .srt is a copy of the file KD_FAKE_WHISPER_SRT names
KD_FAKE_WHISPER_LOG names a file that gets one JSON line per run: the arguments, the WAV's format,
the tool's own process id and the helper's.
"""
import json
import math
import os
import struct
import subprocess
import sys
import time


def argument(flag):
    args = sys.argv[1:]
    return args[args.index(flag) + 1] if flag in args and args.index(flag) + 1 < len(args) else None


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    fmt = {}
    samples = []
    pos = 12
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            fmt = {"tag": tag, "channels": channels, "rate": rate, "bits": bits}
        elif chunk == b"data":
            samples = list(struct.unpack("<%dh" % (len(body) // 2), body[:len(body) // 2 * 2]))
        pos += 8 + size + (size & 1)
    fmt["frames"] = len(samples) // max(1, fmt.get("channels", 1))
    return fmt, samples


def speech_stretches(fmt, samples):
    """(start ms, end ms) of every stretch of sound: 20 ms frames above a share of the loudest."""
    rate, channels = fmt.get("rate", 16000), max(1, fmt.get("channels", 1))
    mono = samples[::channels]
    frame = max(1, rate // 50)
    levels = []
    for i in range(0, len(mono), frame):
        part = mono[i:i + frame]
        levels.append(math.sqrt(sum(s * s for s in part) / len(part)))
    if not levels:
        return []
    threshold = max(200.0, 0.15 * max(levels))
    stretches, start, quiet = [], None, 0
    for i, level in enumerate(levels + [0.0] * 20):
        if level >= threshold:
            if start is None:
                start = i
            quiet = 0
        elif start is not None:
            quiet += 1
            if quiet > 12:  # 240 ms of quiet ends a stretch
                end = i - quiet + 1
                if end - start >= 5:
                    stretches.append((start * 20, end * 20))
                start, quiet = None, 0
    return stretches


def srt_time(ms):
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def progress(percent):
    sys.stderr.write("whisper_print_progress_callback: progress = %3d%%\n" % percent)
    sys.stderr.flush()


def main():
    mode = os.environ.get("KD_FAKE_WHISPER_MODE", "ok")
    model, wav, base = argument("-m"), argument("-f"), argument("-of")
    fmt, samples = read_wav(wav) if wav and os.path.exists(wav) else ({}, [])
    helper = None
    if mode == "grandchild":
        helper = subprocess.Popen(["sleep", "600"], start_new_session=True)
    log = os.environ.get("KD_FAKE_WHISPER_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"args": sys.argv[1:], "wav": fmt, "model": model,
                                "pid": os.getpid(), "helper": helper.pid if helper else 0}) + "\n")

    if mode == "hang":
        progress(10)
        while True:
            time.sleep(3600)
    if mode == "badprogress":
        sys.stderr.write("progress = 150%\nprogress = abc%\nprogress = 7\n")
        sys.stderr.flush()
    else:
        for percent in range(0, 101, 25):
            if mode == "flood":
                noise = ("whisper_full_with_state: decoding " + "x" * 70 + "\n") * 4000
                sys.stdout.write(noise)
                sys.stderr.write(noise)
            progress(percent)

    if mode == "nofile":
        return 0
    if mode == "fixed":
        with open(os.environ["KD_FAKE_WHISPER_SRT"], "rb") as src, open(base + ".srt", "wb") as out:
            out.write(src.read())
        return 0
    texts = [t for t in os.environ.get("KD_FAKE_WHISPER_TEXTS", "").split("|") if t]
    lines = []
    if mode != "empty":
        for i, (start, end) in enumerate(speech_stretches(fmt, samples)):
            text = texts[i % len(texts)] if texts else "말소리 %d" % (i + 1)
            lines += [str(i + 1), "%s --> %s" % (srt_time(start), srt_time(end)), text, ""]
            print("[%s --> %s]  %s" % (srt_time(start), srt_time(end), text))
    with open(base + ".srt", "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
