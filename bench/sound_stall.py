#!/usr/bin/env python3
"""Figures of one play of bench/sound-stall.sh: what of the film's steady tone the sink's monitor
recorded, in tenths of a second at the tone's level (both channels within 5 %) and as sound lost
(the film's length less the tone heard, by its energy), and how long the picture stood still while
the film played (from the screen's first change after Space to its last).

    sound_stall.py NAME MONITOR.raw PICTURE.txt FILM_SECONDS LOAD_BEFORE LOAD_AFTER
"""
import sys
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import audioop  # noqa: E402  (C speed for the RMS of each tenth; no numpy here)

name, monitor, picture, seconds, before, after = sys.argv[1:7]
seconds = float(seconds)
load = "load %s-%s" % (before, after)

pcm = open(monitor, "rb").read()
tenth = 4800 * 4
levels = []
for at in range(0, len(pcm) - tenth + 1, tenth):
    piece = pcm[at:at + tenth]
    levels.append((audioop.rms(audioop.tomono(piece, 2, 1, 0), 2), audioop.rms(audioop.tomono(piece, 2, 0, 1), 2)))
loud = sorted(max(l, r) for l, r in levels)
level = 0
if loud and loud[-1] > 0:
    heard = sorted(x for x in loud if x > loud[-1] / 2)
    level = heard[len(heard) // 2]
at_level = sum(1 for l, r in levels if level and abs(l - level) <= level * 0.05 and abs(r - level) <= level * 0.05)
heard_ms = sum(l * l for l, _ in levels) / (level * level) * 100 if level else 0.0
print("figure sound-stall-%s-tenths-heard %d tenths (of %d in the film; %s)" % (name, at_level, round(seconds * 10), load))
print("figure sound-stall-%s-sound-lost-ms %d ms (%s)" % (name, round(seconds * 1000 - heard_ms), load))

changes = [float(x) for x in open(picture).read().split()]
gaps = [b - a for a, b in zip(changes, changes[1:])]
# The first change is Space's own repaint at the earliest; a grab every 0.1 s sees a moving picture
# change at every grab, so a gap beyond that is time the picture stood.
still = [g - 0.1 for g in gaps if g >= 0.3 + 0.1]
print("figure sound-stall-%s-picture-still-max-ms %d ms (%s)" % (name, round(max([g - 0.1 for g in gaps] or [0]) * 1000), load))
print("figure sound-stall-%s-picture-still-ms %d ms (in %d standstills of 0.3 s or more, over %.1f s of play; %s)"
      % (name, round(sum(still) * 1000), len(still), (changes[-1] - changes[0]) if changes else 0, load))
