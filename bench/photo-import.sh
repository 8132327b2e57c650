#!/usr/bin/env bash
# A slideshow of many large photos through the editor page's own calls (kd_photo_bench): the photos
# handed to the editor at once and placed on the main track, then the film exported at 720P.
#   photo-import-ms:              the import of all the photos, placing included;
#   photo-import-longest-wait-ms: the longest the window's thread served no message meanwhile;
#   photo-import-peak-mb:         the process's peak memory once they are imported;
#   photo-export-720p-ms:         the export of the film (5 s a photo at 30 fps);
#   photo-peak-mb:                the process's peak memory over the whole run.
# Between the import and the export, on the page of a 1366 x 768 window:
#   photo-scrub-step-ms:          a seek of the playhead into a photo not shown yet (the median of up
#                                 to ten spread over the film; photo-scrub-step-max-ms the longest);
#   photo-reopen-ms:              the project saved and opened again;
#   photo-reopen-longest-wait-ms: the longest the window's thread served no message meanwhile.
# The photos are JPEGs with fine detail, ten different pictures of each size made once by the ffmpeg
# command and linked under KD_PHOTO_COUNT names (default 300): KD_PHOTO_LARGE of them (default all)
# are 6000 x 4000 (a camera's 24 megapixels), the others 1920 x 1080; the large ones are spread
# evenly among the others.
# KD_PHOTO_CLIP_MS gives each photo's clip that length for the export (5 s as placed).
# Each figure is one run, with the one-minute load average before and after it.
# usage: bench/photo-import.sh   (KD_BENCH_DIR chooses the work folder; KD_PHOTO_BENCH_EXE runs that
# kd_photo_bench instead of building one, e.g. one built against older code)
set -euo pipefail
source "$(dirname "$0")/common.sh"

# ---- The export at "Original" of a film that starts with a photo -------------------------------
# The program itself in a scripted run (KD_CUT_OPEN places one 6000 x 4000 JPEG on the main track,
# KD_CUT_EXPORT exports the 5 s film at the export window's default, "Original", then it quits):
#   photo-original-export-ms: the run from start to exit (start-up and the import included);
#   photo-original-peak-mb:   the program's peak resident memory over the run;
#   and the film's size.
# KD_PHOTO_ORIGINAL=1 (default) runs it after the slideshow, 0 leaves it out, "only" runs it alone.
# KD_PHOTO_ORIGINAL_EXE names the program to run (default: this tree's, built here), so that another
# build's can be measured the same way.
photo_original_export() {
  local exe=${KD_PHOTO_ORIGINAL_EXE:-}
  if [ -z "$exe" ]; then
    bench_build kordane-cut
    exe="$bench_dir/shell/kordane-cut"
  fi
  local dir=${KD_BENCH_DIR:-$bench_dir/photo-work}
  mkdir -p "$dir"
  local photo="$dir/original-6000x4000.jpg"
  [ -f "$photo" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=6000x4000:rate=1" \
    -vf "noise=alls=12:allf=t" -frames:v 1 -q:v 3 "$photo"
  local home
  home=$(mktemp -d)
  mkdir -p "$home/config/Kordane" "$home/data" "$home/runtime"
  chmod 700 "$home/runtime"
  # A user who has accepted the agreement.
  printf '[HKCU\\Software\\Kordane Cut]\n"eulaVer"=dword:00000001\n' >"$home/config/Kordane/registry.reg"
  local before after
  before=$(cut -d' ' -f1 /proc/loadavg)
  local t0 t1
  t0=$(date +%s%N)
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
    QT_QPA_PLATFORM=offscreen QT_ENABLE_HIGHDPI_SCALING=0 KD_NOUPDATE=1 \
    KD_CUT_OPEN="$photo" KD_CUT_EXPORT="$home/film.mp4" KD_CUT_QUIT=1 \
    /usr/bin/time -f '%M' -o "$home/peak-kb" "$exe" >"$home/out.txt" 2>&1 || true
  t1=$(date +%s%N)
  after=$(cut -d' ' -f1 /proc/loadavg)
  local size
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$home/film.mp4" 2>/dev/null || true)
  if [ -z "$size" ]; then
    echo "photo-import.sh: the export at Original made no film" >&2
    cat "$home/out.txt" >&2
    rm -rf "$home"
    return 1
  fi
  printf 'figure photo-original-export-ms %s ms (%s film, load %s-%s)\n' $(((t1 - t0) / 1000000)) "$size" "$before" "$after"
  printf 'figure photo-original-peak-mb %s MB (load %s-%s)\n' $(($(tail -1 "$home/peak-kb") / 1024)) "$before" "$after"
  rm -rf "$home"
}
case ${KD_PHOTO_ORIGINAL:-1} in
  only) photo_original_export; exit ;;
  0 | 1) ;;
  *) echo "photo-import.sh: KD_PHOTO_ORIGINAL is 0, 1 or only" >&2; exit 2 ;;
esac
# ---- end of the export at "Original" -----------------------------------------------------------

if [ -n "${KD_PHOTO_BENCH_EXE:-}" ]; then
  exe=$KD_PHOTO_BENCH_EXE
else
  bench_build kd_photo_bench
  exe="$bench_dir/bench/kd_photo_bench"
fi
count=${KD_PHOTO_COUNT:-300}
large=${KD_PHOTO_LARGE:-$count}
work=${KD_BENCH_DIR:-$bench_dir/photo-work}
mkdir -p "$work"

for size in 6000x4000 1920x1080; do
  for i in $(seq 0 9); do
    base="$work/base-$size-$i.jpg"
    [ -f "$base" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=1" \
      -vf "select=eq(n\,$i),noise=alls=12:allf=t" -frames:v 1 -q:v 3 "$base"
  done
done
photos="$work/photos-$count-$large"
if [ ! -d "$photos" ]; then
  mkdir -p "$photos.part"
  for n in $(seq 0 $((count - 1))); do
    # photo n is large when the count of large ones up to it grows there
    size=1920x1080
    [ $(((n + 1) * large / count)) -gt $((n * large / count)) ] && size=6000x4000
    ln -f "$work/base-$size-$((n % 10)).jpg" "$photos.part/photo-$(printf %04d "$n").jpg"
  done
  mv "$photos.part" "$photos"
fi

export QT_QPA_PLATFORM=offscreen QT_ENABLE_HIGHDPI_SCALING=0
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime HOME=$runtime XDG_CONFIG_HOME=$runtime/config XDG_DATA_HOME=$runtime/data

load() { cut -d' ' -f1 /proc/loadavg; }
before=$(load)
out=$("$exe" "$photos" "$runtime/film.mp4")
after=$(load)
value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$out"; }
if [ "$(value export-ok)" != 1 ]; then
  echo "photo-import.sh: the export failed" >&2
  echo "$out" >&2
  exit 1
fi
printf 'figure photo-import-ms %s ms (%s photos, %s of 6000x4000, load %s-%s)\n' "$(value import-ms)" "$count" "$large" "$before" "$after"
printf 'figure photo-import-longest-wait-ms %s ms (load %s-%s)\n' "$(value import-longest-wait-ms)" "$before" "$after"
printf 'figure photo-import-peak-mb %s MB (load %s-%s)\n' "$(value import-peak-mb)" "$before" "$after"
printf 'figure photo-export-720p-ms %s ms (%s frames, load %s-%s)\n' "$(value export-ms)" "$(value frames)" "$before" "$after"
printf 'figure photo-peak-mb %s MB (load %s-%s)\n' "$(value peak-mb)" "$before" "$after"

# Scrub and reopen.
if [ "$(value reopen-ok)" != 1 ]; then
  echo "photo-import.sh: the project did not open again whole" >&2
  exit 1
fi
printf 'figure photo-scrub-step-ms %s ms (load %s-%s)\n' "$(value scrub-step-ms)" "$before" "$after"
printf 'figure photo-scrub-step-max-ms %s ms (load %s-%s)\n' "$(value scrub-step-max-ms)" "$before" "$after"
printf 'figure photo-reopen-ms %s ms (load %s-%s)\n' "$(value reopen-ms)" "$before" "$after"
printf 'figure photo-reopen-longest-wait-ms %s ms (load %s-%s)\n' "$(value reopen-longest-wait-ms)" "$before" "$after"

[ "${KD_PHOTO_ORIGINAL:-1}" = 0 ] || photo_original_export
