#!/usr/bin/env bash
# Proves that kordane-remux joins inputs into an output past 4 GiB correctly: 64-bit chunk
# offsets (co64), the 16-byte mdat header, and every packet byte for byte. Not run by make test
# (it writes about 7 GiB).   usage: bench/remux-4gib.sh   (KD_BENCH_DIR chooses the work folder)
set -euo pipefail
source "$(dirname "$0")/remux-common.sh"
remux_bench_start
half="$work/half.mp4"
remux_make_input "$half" 2150
out="$work/over-4gib.mp4"

t0=$(now)
line=$("$remux_exe" concat --ins "$half|$half" --out "$out" --overwrite 1)
t1=$(now)
echo "$line"
size=$(stat -c %s "$out")
[ "$size" -gt 4294967296 ] || { echo "output is not past 4 GiB: $size"; exit 1; }
python3 - "$line" "$out" <<'PY'
import json, struct, sys
d = json.loads(sys.argv[1])
assert d["ok"] and d["largesize"], d
with open(sys.argv[2], "rb") as f:
    pos, boxes = 0, {}
    while True:
        head = f.read(16)
        if len(head) < 8:
            break
        size, kind = struct.unpack(">I4s", head[:8])
        if size == 1:
            size = struct.unpack(">Q", head[8:16])[0]
        boxes[kind.decode()] = (pos, size)
        if kind == b"moov":
            f.seek(pos)
            moov = f.read(size)
            assert b"co64" in moov and b"stco" not in moov, "chunk offsets are not 64-bit"
        pos += size
        f.seek(pos)
assert "mdat" in boxes and boxes["mdat"][1] > 2**32, boxes
print("boxes", {k: v for k, v in boxes.items()})
PY
# Every packet of the output equals the input's, twice over.
ffmpeg -v error -i "$half" -map 0 -c copy -f framemd5 - | grep -v '^#' | awk -F, '{print $1, $6}' >"$work/in.md5"
ffmpeg -v error -i "$out" -map 0 -c copy -f framemd5 - | grep -v '^#' | awk -F, '{print $1, $6}' >"$work/out.md5"
cat "$work/in.md5" "$work/in.md5" | sort -s -k1,1 >"$work/want.md5"
sort -s -k1,1 "$work/out.md5" >"$work/got.md5"
cmp "$work/want.md5" "$work/got.md5"
# The samples past 4 GiB decode.
dur=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")
ffmpeg -v error -xerror -ss "$(awk -v d="$dur" 'BEGIN {print d - 3}')" -i "$out" -f null -
"$remux_exe" inspect --in "$out" | python3 -c 'import json,sys; d=json.loads(sys.stdin.read()); assert d["editable"], d; print("inspect ok", d["fileBytes"])'
echo "figure remux-4gib-concat-s $(seconds_between "$t0" "$t1") s"
echo "figure remux-4gib-output-bytes $size bytes"
echo "figure remux-4gib-packets $(wc -l <"$work/out.md5") count"
rm -f "$out" "$work"/*.md5
