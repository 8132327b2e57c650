#!/usr/bin/env python3
"""Expected lines of the editor's picture self-check, computed here from the blend-mode table
itself (integer formulas with truncating division; soft light and the colour mode as the
floating-point compositing formulas), independently of the C++ kernels.

Prints the "adjcase none" line and every blendmode, blendrule, blendsweep and blendalpha line
that the editor's KD_CUT_BLENDSELFTEST / KD_CUT_ADJSELFTEST checks write."""
import math


def clamp(v):
    return max(0, min(255, v))


def store(x):
    # value x 255 + 0.5 truncated, clamped (x already scaled by 255 by the caller)
    return clamp(int(math.floor(x + 0.5)) if x + 0.5 >= 0 else int(x + 0.5))


def soft_light(a, b):
    c = b / 255.0
    d = a / 255.0
    if c <= 0.5:
        r = d - (1.0 - 2.0 * c) * d * (1.0 - d)
    else:
        e = ((16.0 * d - 12.0) * d + 4.0) * d if d <= 0.25 else math.sqrt(d)
        r = d + (2.0 * c - 1.0) * (e - d)
    return store(r * 255.0)


def channel(mode, a, b):
    if mode == 1:
        v = a * b // 255
    elif mode == 2:
        v = min(a, b)
    elif mode == 4:
        v = max(0, a + b - 255)
    elif mode == 5:
        v = 0 if a <= 0 else (255 if b >= 255 else min(255, a * 255 // (255 - b)))
    elif mode == 6:
        v = max(a, b)
    elif mode in (7, 9):
        multiply = a < 128 if mode == 7 else b < 128
        v = 2 * a * b // 255 if multiply else 255 - (2 * (255 - a) * (255 - b)) // 255
    elif mode == 8:
        v = soft_light(a, b)
    else:
        v = b
    return clamp(v)


def clip_color(r, g, b, lum):
    d = lum - (0.3 * r + 0.59 * g + 0.11 * b)
    r, g, b = r + d, g + d, b + d
    l = 0.3 * r + 0.59 * g + 0.11 * b
    n = min(r, g, b)
    x = max(r, g, b)
    if n < 0.0:
        if l - n > 1e-12:
            r, g, b = (l + (c - l) * l / (l - n) for c in (r, g, b))
        else:
            r = g = b = l
    if x > 1.0:
        if x - l > 1e-12:
            r, g, b = (l + (c - l) * (1.0 - l) / (x - l) for c in (r, g, b))
        else:
            r = g = b = l
    return r, g, b


def pixel_op(mode, base, layer):
    """base, layer: (B, G, R); returns (B, G, R)."""
    if mode == 3:
        return base if sum(base) < sum(layer) else layer
    if mode == 10:
        lum = 0.3 * (base[2] / 255.0) + 0.59 * (base[1] / 255.0) + 0.11 * (base[0] / 255.0)
        r, g, b = clip_color(layer[2] / 255.0, layer[1] / 255.0, layer[0] / 255.0, lum)
        return (store(b * 255.0), store(g * 255.0), store(r * 255.0))
    return tuple(channel(mode, base[i], layer[i]) for i in range(3))


def composite(mode, base, layer, alpha):
    """One pixel of the blended composite (mode 0 and modes outside 1..10: plain alpha-over)."""
    if alpha == 0:
        return base
    blended = layer if mode < 1 or mode > 10 else pixel_op(mode, base, layer)
    if alpha == 255:
        return blended
    return tuple((alpha * blended[i] + base[i] * (255 - alpha)) // 255 for i in range(3))


def fingerprint(pixels):
    h = 0x811C9DC5
    for b, g, r in pixels:
        h = (((h * 131 + b) * 131 + g) * 131 + r) & 0xFFFFFFFF
    return h


def lines():
    out = []
    picture = []
    for y in range(12):
        for x in range(16):
            picture.append(((17 * x) % 256, (29 * y) % 256, ((7 * y) % 256) ^ ((13 * x) % 256)))
    p = lambda x, y: picture[y * 16 + x]
    out.append("adjcase none fp=%d p00=%d,%d,%d p88=%d,%d,%d pF B=%d,%d,%d"
               % ((fingerprint(picture),) + p(0, 0) + p(8, 6) + p(15, 11)))

    bases = [(40, 120, 200), (255, 255, 255), (0, 1, 254), (17, 200, 63)]
    layers = [(200, 60, 90), (1, 127, 254), (255, 128, 2), (240, 33, 180)]
    for base, layer in zip(bases, layers):
        for m in range(11):
            o = composite(m, base, layer, 255)
            out.append("blendmode m=%d b=%d,%d,%d s=%d,%d,%d out=%d,%d,%d" % ((m,) + base + layer + o))

    rule = [composite(1, bases[0], layers[0], a) for a in (0, 128, 255)]
    out.append("blendrule same0=1 a0=%d,%d,%d a128=%d,%d,%d a255=%d,%d,%d" % (rule[0] + rule[1] + rule[2]))

    levels = [0, 51, 102, 153, 204, 255]
    cube = [(levels[e % 6], levels[(e // 6) % 6], levels[(e // 36) % 6]) for e in range(216)]
    for m in range(11):
        if m in (0, 3, 10):
            results = [layer if m == 0 else pixel_op(m, base, layer) for base in cube for layer in cube]
            sep = 0
        else:
            results = [pixel_op(m, (k, k, k), (l, l, l)) for k in range(256) for l in range(256)]
            sep = 1
        out.append("blendsweep m=%d sep=%d n=%d fp=%d" % (m, sep, len(results), fingerprint(results)))

    base, layer = bases[0], layers[0]
    for m in range(11):
        op = pixel_op(m, base, layer)
        if m == 0:
            o = tuple((layer[i] * 128 + base[i] * 127) // 255 for i in range(3))
        else:
            o = tuple((base[i] * 127 + op[i] * 128) // 255 for i in range(3))
        out.append("blendalpha m=%d a=128 out=%d,%d,%d alpha=255" % ((m,) + o))
    return out


if __name__ == "__main__":
    print("\n".join(lines()))
