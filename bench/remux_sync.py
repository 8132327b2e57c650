"""Sync measurements for bench/remux-sync.sh: prints `figure` lines.

  remux_sync.py packets CASE OUTPUT INPUT...   how far each piece's sound moved beside its picture
  remux_sync.py beeps CASE OUTPUT INPUT...     decoded beep onsets against the pieces' pictures; the
                                               pieces are the inputs in turn, as often as the output has beeps
"""
import array
import subprocess
import sys


def packets(path):
    """Per stream, (presentation time in s, hash) of every packet in decode order."""
    text = subprocess.run(["ffmpeg", "-v", "error", "-copyts", "-i", path, "-map", "0", "-c", "copy",
                           "-f", "framemd5", "-"], capture_output=True, text=True, check=True).stdout
    tb, streams = {}, {}
    for line in text.splitlines():
        if line.startswith("#tb "):
            s, base = line[4:].split(":")
            n, d = base.split("/")
            tb[int(s)] = int(n) / int(d)
        elif line and line[0] != "#":
            f = [x.strip() for x in line.split(",")]
            streams.setdefault(int(f[0]), []).append((int(f[2]) * tb[int(f[0])], f[5]))
    return streams


def report(kind, case, errors):
    print(f"figure remux-{kind}-{case}-pieces {','.join(f'{e:.1f}' for e in errors)} ms")
    print(f"figure remux-{kind}-{case}-max {max(abs(e) for e in errors):.1f} ms")


def packet_offsets(case, out, inputs):
    # Output packets are matched to input packets by hash. A piece's packets all moved by the same
    # offset and the pieces' offsets lie at least 0.3 s apart, so a stream's offsets fall into one
    # cluster per piece; the piece's offset is that of its earliest packet in the input.
    known = {}
    for path in inputs:
        for s, lst in packets(path).items():
            for pts, h in lst:
                known.setdefault(s, {}).setdefault(h, pts)

    def pieces(moves):
        groups = []
        for off, start in sorted(moves):
            if not groups or off - groups[-1][-1][0] > 0.1:
                groups.append([])
            groups[-1].append((off, start))
        return [min(g, key=lambda m: m[1])[0] for g in groups]

    moved = {s: pieces([(pts - known[s][h], known[s][h]) for pts, h in lst if h in known[s]])
             for s, lst in packets(out).items()}
    if len(moved[0]) != len(moved[1]):
        print(f"figure remux-sync-{case}-pieces-picture-sound {len(moved[0])}/{len(moved[1])} count")
    report("sync", case, [(a - v) * 1000 for v, a in zip(moved[0], moved[1])])


def beep_offsets(case, out, sources):
    # What a listener hears against what a viewer sees: for each piece, where its beep starts in
    # the decoded sound minus where its flash is shown, less the same for the clip on its own.
    # Decoded twice: every frame played whole one after another (as players do), and with the
    # sound cut or padded to follow its timestamps. The beep's end is measured too: it shows where
    # the piece's sound was placed even when a join left out the frame holding the beep's start.
    def beeps(path, timed):
        # Decoded sound starts where the sound stream starts, which may be after the picture. The
        # line may carry empty fields after it (side data of an AC-3 stream).
        start = 0.0 if timed else float(subprocess.run(
            ["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=start_time", "-of", "csv=p=0",
             path], capture_output=True, text=True, check=True).stdout.replace(",", " ").split()[0])
        follow = ["-af", "aresample=async=1:min_hard_comp=0:first_pts=0"] if timed else []
        pcm = array.array("h", subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a"] + follow +
                                              ["-f", "s16le", "-ac", "1", "-ar", "48000", "-"],
                                              capture_output=True, check=True).stdout)
        found, last = [], -48000
        for i, v in enumerate(pcm):
            if abs(v) > 3000:
                if i - last > 12000:
                    found.append([i, i])
                found[-1][1] = last = i
        return [(start + a / 48000, start + b / 48000) for a, b in found]

    def flashes(path):
        times = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time",
                                "-of", "default=nw=1:nk=1", path], capture_output=True, text=True, check=True).stdout.split()
        gray = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-fps_mode", "passthrough", "-vf",
                               "scale=4:4,format=gray", "-f", "rawvideo", "-"], capture_output=True, check=True).stdout
        return [float(times[i]) for i in range(len(gray) // 16) if sum(gray[i * 16:i * 16 + 16]) > 16 * 128]

    seen = flashes(out)
    own = {}
    for src in sources:
        (on, end), flash = beeps(src, False)[0], flashes(src)[0]
        own[src] = (on - flash, end - flash)
    pieces = [sources[i % len(sources)] for i in range(len(seen))]
    for kind, timed in (("beep", False), ("beep-timed", True)):
        heard = beeps(out, timed)
        onsets = [(b[0] - f - own[p][0]) * 1000 for b, f, p in zip(heard, seen, pieces)]
        report(kind, case, onsets)
        if not timed:
            report("beep-end", case, [(b[1] - f - own[p][1]) * 1000 for b, f, p in zip(heard, seen, pieces)])
            print(f"figure remux-sync-max-ms-{case} {max(abs(e) for e in onsets):.1f} ms")
            print(f"figure remux-sync-growth-ms-{case} {onsets[-1] - onsets[1]:.1f} ms")


if __name__ == "__main__":
    if sys.argv[1] == "packets":
        packet_offsets(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        beep_offsets(sys.argv[2], sys.argv[3], sys.argv[4:])
