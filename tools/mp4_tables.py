#!/usr/bin/env python3
"""Rewrites the tables of MP4 files that ffmpeg made into shapes other writers and damaged files
have, for the remux benchmarks and fuzz seeds, and writes a file of many samples held in sparse
bytes. The files to rewrite keep their movie box after their media data (ffmpeg's default), so
that a movie box of another size moves no sample.

  mp4_tables.py chunks IN OUT PER_CHUNK     sound stored PER_CHUNK samples a chunk
  mp4_tables.py sync IN OUT EVERY           a sync-sample table listing every EVERY-th sound sample
  mp4_tables.py still IN OUT TICKS          the picture track's last picture lasts TICKS, every
                                            header saying the same (a still picture for days)
  mp4_tables.py sparse OUT SAMPLES          one picture track of SAMPLES one-byte samples, 25 a
                                            second, in one chunk, the bytes sparse
  mp4_tables.py repeat OUT CHUNKS BYTES     one picture track of CHUNKS samples of BYTES bytes,
                                            each a chunk, every chunk at one offset (the same
                                            bytes listed CHUNKS times)
  mp4_tables.py copies IN OUT COUNT         the picture track listed COUNT times, as tracks of
                                            their own (tracks listing the same bytes)
  mp4_tables.py pcmsize IN OUT BYTES        the sound track's fixed sample size set to BYTES
                                            (its sound description left as it is)
  mp4_tables.py delta IN OUT HANDLER ENTRY TICKS
                                            entry ENTRY (from 0) of the stts table of the first
                                            HANDLER track (vide, soun) says TICKS a sample
  mp4_tables.py offset IN OUT ENTRY VALUE   entry ENTRY (from 0) of the picture track's ctts
                                            says VALUE (a negative one makes the table version 1)
  mp4_tables.py nostsd IN OUT HANDLER       the sample description of the first HANDLER track
                                            holds no entry
  mp4_tables.py stsdcount IN OUT HANDLER COUNT
                                            the sample description of the first HANDLER track
                                            claims COUNT entries (it holds one)
  mp4_tables.py pastend IN OUT HANDLER BYTES
                                            the last chunk of the first HANDLER track moved to end
                                            BYTES past the end of the file
  mp4_tables.py share IN OUT                the sound track's first chunk at the picture track's
                                            first chunk (two tracks listing the same bytes)
  mp4_tables.py text IN OUT SAMPLES         a subtitle track (tx3g) added whose sample-size table
                                            lists SAMPLES sizes, written as a hole in the file
                                            (large tables of a track an edit drops)
  mp4_tables.py timescale IN OUT VALUE      the movie timescale set to VALUE, every value counted
                                            in it (movie and track durations, edit lists) with it
  mp4_tables.py windows IN OUT EDITS SHIFT [large]
                                            a movie box of two or three of the reader's 64 KiB
                                            windows: a udta of 70 KB in front of the tracks, made
                                            of small boxes (9 bytes, and 16 with a 64-bit size)
                                            after a free box of 8 + SHIFT bytes, or with `large` of
                                            one free box, and EDITS empty edits of no length in
                                            front of the picture track's media edit, so that box
                                            headers and edit entries lie across the windows' edges
                                            or the next box lies past a window
  mp4_tables.py endfield IN OUT             the movie box ends with an empty mvhd box, whose fields
                                            would lie past the end of the movie box
  mp4_tables.py sound IN OUT SAMPLES PER_CHUNK
                                            IN's sound track alone with SAMPLES samples of its
                                            frame length, 3 to 5 bytes each as the size table
                                            lists them, PER_CHUNK a chunk, the bytes sparse (a
                                            track of as many samples as players read, in seconds)
  mp4_tables.py empty IN OUT HANDLER UNITS TIMES
                                            the edit list of the first HANDLER track starts with
                                            TIMES empty edits of UNITS movie units each (version 1),
                                            before its media edits (or one of its whole media)
  mp4_tables.py recording IN OUT SECONDS    a recording SECONDS long with the sample descriptions of
                                            IN's H.264 and AAC tracks, tables shaped as a camera's
                                            (keyframe every 2 s, B-frames, interleaved by decode
                                            time), each sample a few bytes holding its number
"""
import copy
import struct
import sys

CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl', b'edts', b'dinf'}


def boxes(data, lo, hi):
    """(type, start, payload start, end) of every box in [lo, hi)."""
    found = []
    p = lo
    while p + 8 <= hi:
        size, kind = struct.unpack('>I4s', data[p:p + 8])
        header = 8
        if size == 1:
            size = struct.unpack('>Q', data[p + 8:p + 16])[0]
            header = 16
        elif size == 0:
            size = hi - p
        if size < header or p + size > hi:
            raise SystemExit('damaged box %r at %d' % (kind, p))
        found.append((kind, p, p + header, p + size))
        p += size
    return found


class Box:
    """A box read into a tree: containers hold children, others their payload."""

    def __init__(self, kind, payload=b'', children=None):
        self.kind = kind
        self.payload = payload
        self.children = children

    def bytes(self):
        body = b''.join(c.bytes() for c in self.children) if self.children is not None else self.payload
        return struct.pack('>I4s', len(body) + 8, self.kind) + body

    def child(self, kind):
        return next((c for c in self.children if c.kind == kind), None)


def tree(data, lo, hi):
    out = []
    for kind, _, payload, end in boxes(data, lo, hi):
        if kind in CONTAINERS:
            out.append(Box(kind, children=tree(data, payload, end)))
        else:
            out.append(Box(kind, data[payload:end]))
    return out


def track(moov, handler):
    for trak in (c for c in moov.children if c.kind == b'trak'):
        hdlr = trak.child(b'mdia').child(b'hdlr')
        if hdlr.payload[8:12] == handler:
            return trak
    raise SystemExit('no %r track' % handler)


def stbl_of(trak):
    return trak.child(b'mdia').child(b'minf').child(b'stbl')


def load(path):
    data = open(path, 'rb').read()
    top = boxes(data, 0, len(data))
    moov = [b for b in top if b[0] == b'moov']
    mdat = [b for b in top if b[0] == b'mdat']
    if len(moov) != 1 or any(m[1] > moov[0][1] for m in mdat):
        raise SystemExit('%s: the movie box must come after the media data' % path)
    kind, start, payload, end = moov[0]
    return data[:start], Box(kind, children=tree(data, payload, end)), data[end:]


def save(path, head, moov, tail):
    with open(path, 'wb') as f:
        f.write(head + moov.bytes() + tail)


def entries(payload, width):
    count = struct.unpack('>I', payload[4:8])[0]
    return [struct.unpack('>' + 'I' * width, payload[8 + 4 * width * i:8 + 4 * width * (i + 1)]) for i in range(count)]


def table(rows, fmt='>I'):
    """A table's payload: version and flags 0, the entry count, the entries (tuples or numbers)."""
    if rows and not isinstance(rows[0], tuple):
        body = struct.pack('>%d%s' % (len(rows), fmt[1:]), *rows)
    else:
        body = b''.join(struct.pack(fmt, *r) for r in rows)
    return b'\0\0\0\0' + struct.pack('>I', len(rows)) + body


def sample_sizes(stbl):
    stsz = stbl.child(b'stsz').payload
    fixed, count = struct.unpack('>II', stsz[4:12])
    return [fixed] * count if fixed else list(struct.unpack('>%dI' % count, stsz[12:12 + 4 * count]))


def chunk_offsets(stbl):
    if stbl.child(b'stco') is not None:
        return [r[0] for r in entries(stbl.child(b'stco').payload, 1)]
    co64 = stbl.child(b'co64').payload
    count = struct.unpack('>I', co64[4:8])[0]
    return list(struct.unpack('>%dQ' % count, co64[8:8 + 8 * count]))


def rechunk(inp, out, per_chunk):
    head, moov, tail = load(inp)
    stbl = stbl_of(track(moov, b'soun'))
    sizes = sample_sizes(stbl)
    fixed = struct.unpack('>I', stbl.child(b'stsz').payload[4:8])[0] != 0
    offsets = chunk_offsets(stbl)
    stsc = entries(stbl.child(b'stsc').payload, 3)
    new_offsets, counts, sample = [], [], 0
    for chunk, offset in enumerate(offsets, 1):
        per = next(e[1] for e in reversed(stsc) if e[0] <= chunk)
        end = min(sample + per, len(sizes))
        if fixed:  # one size: the chunks of this one follow by arithmetic
            whole = (end - sample) // per_chunk
            new_offsets.extend(range(offset, offset + whole * per_chunk * sizes[0], per_chunk * sizes[0]))
            counts.extend([per_chunk] * whole)
            offset += whole * per_chunk * sizes[0]
            sample += whole * per_chunk
        while sample < end:
            take = min(per_chunk, end - sample)
            new_offsets.append(offset)
            counts.append(take)
            offset += sum(sizes[sample:sample + take])
            sample += take
    rows = [(i + 1, n, 1) for i, n in enumerate(counts) if i == 0 or counts[i - 1] != n]
    stbl.children = [c for c in stbl.children if c.kind not in (b'stco', b'co64')]
    stbl.child(b'stsc').payload = table(rows, '>III')
    large = max(new_offsets) > 0xFFFFFFFF
    stbl.children.append(Box(b'co64' if large else b'stco', table(new_offsets, '>Q' if large else '>I')))
    save(out, head, moov, tail)


def add_sync(inp, out, every):
    head, moov, tail = load(inp)
    stbl = stbl_of(track(moov, b'soun'))
    count = len(sample_sizes(stbl))
    stbl.children = [c for c in stbl.children if c.kind != b'stss']
    stbl.children.append(Box(b'stss', table(list(range(1, count + 1, every)))))
    save(out, head, moov, tail)


def set_duration(payload, version_offsets, value):
    """Writes `value` at the duration field of a version 0 or 1 full box (offsets for each)."""
    at = version_offsets[payload[0]]
    width = 8 if payload[0] == 1 else 4
    return payload[:at] + value.to_bytes(width, 'big') + payload[at + width:]


def still(inp, out, ticks):
    head, moov, tail = load(inp)
    trak = track(moov, b'vide')
    mdia = trak.child(b'mdia')
    stbl = stbl_of(trak)
    stts = entries(stbl.child(b'stts').payload, 2)
    samples = sum(n for n, _ in stts)
    before = sum(n * d for n, d in stts) - stts[-1][1]
    if stts[-1][0] > 1:
        stts[-1:] = [(stts[-1][0] - 1, stts[-1][1]), (1, 0)]
    stts[-1] = (1, ticks)
    stbl.child(b'stts').payload = table(stts, '>II')
    media = before + ticks
    timescale = struct.unpack('>I', mdia.child(b'mdhd').payload[12:16])[0]
    mvhd = moov.child(b'mvhd')
    movie_scale = struct.unpack('>I', mvhd.payload[12:16])[0]
    shown = media * movie_scale // timescale
    if media > 0xFFFFFFFF or shown > 0xFFFFFFFF or samples == 0:
        raise SystemExit('the times must fit 32 bits')
    mdia.child(b'mdhd').payload = set_duration(mdia.child(b'mdhd').payload, {0: 16, 1: 24}, media)
    trak.child(b'tkhd').payload = set_duration(trak.child(b'tkhd').payload, {0: 20, 1: 28}, shown)
    edts = trak.child(b'edts')
    if edts is not None:
        elst = edts.child(b'elst').payload
        rows = entries(elst, 3)
        media_edit = next(i for i, r in enumerate(rows) if r[1] != 0xFFFFFFFF)
        rows[media_edit] = (shown - sum(r[0] for r in rows[:media_edit]),) + rows[media_edit][1:]
        edts.child(b'elst').payload = elst[:4] + table(rows, '>III')[4:]
    longest = max(shown, struct.unpack('>I', mvhd.payload[16:20])[0])
    mvhd.payload = set_duration(mvhd.payload, {0: 16, 1: 24}, longest)
    save(out, head, moov, tail)


def full(kind, version, body):
    return Box(kind, struct.pack('>I', version << 24) + body)


def picture_only(out, samples, size, chunks, offsets_of):
    """A file of one picture track of SAMPLES samples of SIZE bytes, 25 a second, CHUNKS chunks of
    SAMPLES / CHUNKS samples each at the offsets offsets_of(data start) gives; the media data
    holds SIZE * SAMPLES / CHUNKS bytes and is sparse."""
    stbl = Box(b'stbl', children=[
        full(b'stsd', 0, struct.pack('>I', 1) + Box(b'mp4v', bytes(78)).bytes()),
        full(b'stts', 0, struct.pack('>III', 1, samples, 40)),
        full(b'stsc', 0, struct.pack('>IIII', 1, 1, samples // chunks, 1)),
        full(b'stsz', 0, struct.pack('>II', size, samples)),
        None])
    mdia = Box(b'mdia', children=[
        full(b'mdhd', 0, struct.pack('>IIIIHH', 0, 0, 1000, samples * 40, 0, 0)),
        full(b'hdlr', 0, struct.pack('>I4s', 0, b'vide') + bytes(12)),
        Box(b'minf', children=[stbl])])
    mvhd = full(b'mvhd', 0, struct.pack('>IIII', 0, 0, 1000, samples * 40) + bytes(80))
    ftyp = Box(b'ftyp', b'isom' + bytes(4)).bytes()

    def moov(data_start):
        stbl.children[-1] = Box(b'stco', table(offsets_of(data_start)))
        return Box(b'moov', children=[mvhd, Box(b'trak', children=[mdia])]).bytes()

    data = size * samples // chunks
    start = len(ftyp) + len(moov(0)) + 16
    with open(out, 'wb') as f:
        f.write(ftyp + moov(start) + struct.pack('>I4sQ', 1, b'mdat', 16 + data))
        f.truncate(start + data)


def sparse(out, samples):
    picture_only(out, samples, 1, 1, lambda start: [start])


def repeat(out, chunks, size):
    picture_only(out, chunks, size, chunks, lambda start: [start] * chunks)


def copies(inp, out, count):
    head, moov, tail = load(inp)
    picture = track(moov, b'vide')
    mvhd = moov.child(b'mvhd')
    id_at = 96 if mvhd.payload[0] == 0 else 108  # next_track_ID
    next_id = struct.unpack('>I', mvhd.payload[id_at:id_at + 4])[0]
    for _ in range(count - 1):
        trak = copy.deepcopy(picture)
        tkhd = trak.child(b'tkhd')
        at = 12 if tkhd.payload[0] == 0 else 20
        tkhd.payload = tkhd.payload[:at] + struct.pack('>I', next_id) + tkhd.payload[at + 4:]
        next_id += 1
        moov.children.append(trak)
    mvhd.payload = mvhd.payload[:id_at] + struct.pack('>I', next_id) + mvhd.payload[id_at + 4:]
    save(out, head, moov, tail)


def pcm_size(inp, out, size):
    head, moov, tail = load(inp)
    stsz = stbl_of(track(moov, b'soun')).child(b'stsz')
    if struct.unpack('>I', stsz.payload[4:8])[0] == 0:
        raise SystemExit('the sound track lists its sample sizes')
    stsz.payload = stsz.payload[:4] + struct.pack('>I', size) + stsz.payload[8:]
    save(out, head, moov, tail)


def set_delta(inp, out, handler, entry, ticks):
    head, moov, tail = load(inp)
    stts = stbl_of(track(moov, handler)).child(b'stts')
    rows = entries(stts.payload, 2)
    rows[entry] = (rows[entry][0], ticks)
    stts.payload = table(rows, '>II')
    save(out, head, moov, tail)


def set_offset(inp, out, entry, value):
    head, moov, tail = load(inp)
    ctts = stbl_of(track(moov, b'vide')).child(b'ctts')
    if ctts is None:
        raise SystemExit('the picture track has no composition offsets')
    version = 1 if value < 0 else ctts.payload[0]
    rows = entries(ctts.payload, 2)
    rows[entry] = (rows[entry][0], value & 0xFFFFFFFF)
    ctts.payload = bytes([version]) + table(rows, '>II')[1:]
    save(out, head, moov, tail)


def no_description(inp, out, handler):
    head, moov, tail = load(inp)
    stsd = stbl_of(track(moov, handler)).child(b'stsd')
    stsd.payload = stsd.payload[:4] + struct.pack('>I', 0)
    save(out, head, moov, tail)


def stsd_count(inp, out, handler, count):
    head, moov, tail = load(inp)
    stsd = stbl_of(track(moov, handler)).child(b'stsd')
    stsd.payload = stsd.payload[:4] + struct.pack('>I', count) + stsd.payload[8:]
    save(out, head, moov, tail)


def chunk_samples(stbl):
    """How many samples each chunk of a track holds, in chunk order."""
    counts, left = [], len(sample_sizes(stbl))
    stsc = entries(stbl.child(b'stsc').payload, 3)
    for chunk in range(1, len(chunk_offsets(stbl)) + 1):
        per = next((e[1] for e in reversed(stsc) if e[0] <= chunk), 0)
        counts.append(min(per, left))
        left -= counts[-1]
    return counts


def set_chunk_offset(stbl, chunk, value):
    """Chunk `chunk` (from 0, negative from the end) of a track at `value`, the table keeping its width."""
    kind = b'stco' if stbl.child(b'stco') is not None else b'co64'
    offsets = chunk_offsets(stbl)
    offsets[chunk] = value
    if kind == b'stco' and value > 0xFFFFFFFF:
        raise SystemExit('the offset does not fit the 32-bit chunk table')
    stbl.child(kind).payload = table(offsets, '>I' if kind == b'stco' else '>Q')


def past_end(inp, out, handler, beyond):
    head, moov, tail = load(inp)
    stbl = stbl_of(track(moov, handler))
    last = chunk_samples(stbl)[-1]
    sizes = sample_sizes(stbl)
    end = len(head) + len(moov.bytes()) + len(tail)
    set_chunk_offset(stbl, -1, end + beyond - sum(sizes[len(sizes) - last:]))
    save(out, head, moov, tail)


def share(inp, out):
    head, moov, tail = load(inp)
    picture = chunk_offsets(stbl_of(track(moov, b'vide')))[0]
    set_chunk_offset(stbl_of(track(moov, b'soun')), 0, picture)
    save(out, head, moov, tail)


def text_track(inp, out, samples):
    """A subtitle track of SAMPLES samples of no bytes, in one chunk at the picture's first byte,
    appended last, so that its sample-size table ends the file: its zeros are left a hole."""
    head, moov, tail = load(inp)
    if tail:
        raise SystemExit('%s: the movie box must end the file' % inp)
    mvhd = moov.child(b'mvhd')
    id_at = 96 if mvhd.payload[0] == 0 else 108  # next_track_ID
    number = struct.unpack('>I', mvhd.payload[id_at:id_at + 4])[0]
    mvhd.payload = mvhd.payload[:id_at] + struct.pack('>I', number + 1) + mvhd.payload[id_at + 4:]
    first = chunk_offsets(stbl_of(track(moov, b'vide')))[0]
    entry = Box(b'tx3g', bytes(6) + struct.pack('>H', 1) + bytes(30))
    stsz = full(b'stsz', 0, struct.pack('>II', 0, samples))  # its sizes follow as the hole
    stbl = Box(b'stbl', children=[
        full(b'stsd', 0, struct.pack('>I', 1) + entry.bytes()),
        full(b'stts', 0, struct.pack('>III', 1, samples, 1)),
        full(b'stsc', 0, struct.pack('>IIII', 1, 1, samples, 1)),
        full(b'stco', 0, struct.pack('>II', 1, first)),
        stsz])
    minf = Box(b'minf', children=[full(b'nmhd', 0, b''), stbl])
    mdia = Box(b'mdia', children=[
        full(b'mdhd', 0, struct.pack('>IIIIHH', 0, 0, 1000, samples, 0x55C4, 0)),
        full(b'hdlr', 0, struct.pack('>I4s', 0, b'sbtl') + bytes(12) + b'Text\0'),
        minf])
    tkhd = full(b'tkhd', 0, struct.pack('>IIIII', 0, 0, number, 0, 0) + bytes(52))
    trak = Box(b'trak', children=[tkhd, mdia])
    moov.children.append(trak)
    hole = 4 * samples
    data = bytearray(moov.bytes())
    # moov, the new track and every box down to stsz end together: each grows by the hole.
    for box in (moov, trak, mdia, minf, stbl, stsz):
        at = len(data) - len(box.bytes())
        size = struct.unpack('>I', data[at:at + 4])[0] + hole
        if size > 0xFFFFFFFF:
            raise SystemExit('the table does not fit a 32-bit box')
        data[at:at + 4] = struct.pack('>I', size)
    with open(out, 'wb') as f:
        f.write(head + data)
        f.truncate(len(head) + len(data) + hole)


def movie_timescale(inp, out, value):
    head, moov, tail = load(inp)
    mvhd = moov.child(b'mvhd')
    old = struct.unpack('>I', mvhd.payload[12:16] if mvhd.payload[0] == 0 else mvhd.payload[20:24])[0]

    def scaled(units):
        return units * value // old

    mvhd.payload = widened(mvhd.payload, (4, 8, 16))
    mvhd.payload = mvhd.payload[:20] + struct.pack('>IQ', value, scaled(struct.unpack('>Q', mvhd.payload[24:32])[0])) + \
        mvhd.payload[32:]
    for trak in (c for c in moov.children if c.kind == b'trak'):
        tkhd = widened(trak.child(b'tkhd').payload, (4, 8, 20))
        trak.child(b'tkhd').payload = tkhd[:28] + struct.pack('>Q', scaled(struct.unpack('>Q', tkhd[28:36])[0])) + tkhd[36:]
        edts = trak.child(b'edts')
        if edts is None:
            continue
        elst = edts.child(b'elst').payload
        v1 = elst[0] == 1
        rows = []
        count = struct.unpack('>I', elst[4:8])[0]
        width = 20 if v1 else 12
        for i in range(count):
            row = elst[8 + width * i:8 + width * (i + 1)]
            segment, media, rate = struct.unpack('>QqI' if v1 else '>IiI', row)
            rows.append(struct.pack('>QqI', scaled(segment), media, rate))
        edts.child(b'elst').payload = b'\x01' + elst[1:4] + struct.pack('>I', count) + b''.join(rows)
    save(out, head, moov, tail)


def windows(inp, out, edits, shift, large):
    head, moov, tail = load(inp)
    elst = track(moov, b'vide').child(b'edts').child(b'elst')
    width = 20 if elst.payload[0] == 1 else 12
    count = struct.unpack('>I', elst.payload[4:8])[0]
    empty = struct.pack('>QqI' if width == 20 else '>IiI', 0, -1, 0x00010000)
    elst.payload = elst.payload[:4] + struct.pack('>I', count + edits) + empty * edits + elst.payload[8:]
    filler = [struct.pack('>I4s', 8 + shift, b'free') + bytes(shift)]
    small = struct.pack('>I4sB', 9, b'free', 0) * 7 + struct.pack('>I4sQ', 1, b'skip', 16)
    while sum(len(b) for b in filler) < 70000:
        filler.append(struct.pack('>I4s', 70000, b'free') + bytes(70000 - 8) if large else small)
    moov.children.insert(1, Box(b'udta', b''.join(filler)))
    save(out, head, moov, tail)


def end_field(inp, out):
    head, moov, tail = load(inp)
    moov.children.append(Box(b'mvhd', b''))
    save(out, head, moov, tail)


def nal_length_size(stsd):
    at = stsd.find(b'avcC')
    return (stsd[at + 8] & 3) + 1 if at >= 0 else 4


def widened(payload, times):
    """A version 0 full box's payload as version 1: the 32-bit times at `times` made 64-bit."""
    if payload[0] == 1:
        return payload
    out, at = bytearray([1]) + payload[1:4], 4
    for field in times:
        out += payload[at:field] + bytes(4) + payload[field:field + 4]
        at = field + 4
    return bytes(out + payload[at:])


def recording(template, out, seconds):
    """Tables of a recording `seconds` long, shaped as a camera's H.264 and AAC file: the template's
    picture track at its frame rate with a keyframe every 2 s and two B-frames before each later
    reference, its AAC track at its frame length, the two interleaved in decode order with a chunk
    at every change of track, as ffmpeg writes them. Each sample is a few bytes and holds its whole
    number, so no two are alike and a copy that moves or swaps one shows: a picture is its length
    prefix, its NAL unit type byte (a keyframe's an IDR unit, so a piece may start there) and then
    its number; a sound frame starts with its number. What is large is the tables."""
    from array import array
    _, moov, _ = load(template)
    moov.children = [c for c in moov.children if c.kind in (b'mvhd', b'trak')]
    vtrak, strak = track(moov, b'vide'), track(moov, b'soun')
    mvhd = widened(moov.child(b'mvhd').payload, (4, 8, 16))
    movie_scale = struct.unpack('>I', mvhd[20:24])[0]

    def media_header(trak):
        return widened(trak.child(b'mdia').child(b'mdhd').payload, (4, 8, 16))

    vscale = struct.unpack('>I', media_header(vtrak)[20:24])[0]
    sscale = struct.unpack('>I', media_header(strak)[20:24])[0]
    vdur = entries(stbl_of(vtrak).child(b'stts').payload, 2)[0][1]
    sdur = entries(stbl_of(strak).child(b'stts').payload, 2)[0][1]
    frames = int(seconds * vscale // vdur)
    sounds = int(seconds * sscale // sdur)
    gop = max(1, round(2 * vscale / vdur))
    length = nal_length_size(stbl_of(vtrak).child(b'stsd').payload)

    # Decode order within a group of pictures: the keyframe, then each reference ahead of the
    # B-frames shown before it; `shown` is the display position of every decoded picture.
    shown = array('q')
    for start in range(0, frames, gop):
        n = min(gop, frames - start)
        shown.append(start)
        for a in range(1, n, 3):
            last = min(a + 2, n - 1)
            shown.append(start + last)
            shown.extend(start + b for b in range(a, last))
    key = [shown[i] % gop == 0 for i in range(frames)]
    vsizes = array('I', (length + 5 + (i % 3 if key[i] else i % 2) for i in range(frames)))
    ssizes = array('I', (4 + i % 3 for i in range(sounds)))

    ftyp = Box(b'ftyp', b'isom\0\0\x02\0isomiso2avc1mp41').bytes()
    data = bytearray()
    base = len(ftyp) + 16
    chunks = {b'vide': (array('Q'), array('I')), b'soun': (array('Q'), array('I'))}
    v = s = 0
    while v < frames or s < sounds:
        # Whichever track decodes next; pictures first at equal times.
        picture = s >= sounds or (v < frames and v * vdur * sscale <= s * sdur * vscale)
        offsets, counts = chunks[b'vide' if picture else b'soun']
        offsets.append(base + len(data))
        n = 0
        while (v < frames and (s >= sounds or v * vdur * sscale <= s * sdur * vscale)) if picture else \
                (s < sounds and (v >= frames or s * sdur * vscale < v * vdur * sscale)):
            # Bytes that differ from sample to sample, so a copy that moves one shows.
            if picture:
                body = bytearray(vsizes[v])
                body[:length] = (vsizes[v] - length).to_bytes(length, 'big')
                body[length] = 0x65 if key[v] else 0x41
                body[length + 1:length + 5] = v.to_bytes(4, 'little')
                data += body
                v += 1
            else:
                data += (s.to_bytes(4, 'little') * 2)[:ssizes[s]]
                s += 1
            n += 1
        counts.append(n)

    def write_tables(trak, kind, sizes, dur, extra):
        stbl = stbl_of(trak)
        offsets, counts = chunks[kind]
        big_sizes, big_offsets = array('I', sizes), array('Q', offsets)
        big_sizes.byteswap()
        big_offsets.byteswap()
        stbl.children = [stbl.child(b'stsd'), Box(b'stts', table([(len(sizes), dur)], '>II'))] + extra + [
            Box(b'stsc', table([(i + 1, c, 1) for i, c in enumerate(counts) if i == 0 or counts[i - 1] != c], '>III')),
            Box(b'stsz', struct.pack('>III', 0, 0, len(sizes)) + big_sizes.tobytes()),
            Box(b'co64', struct.pack('>II', 0, len(offsets)) + big_offsets.tobytes())]
        mdia = trak.child(b'mdia')
        mdia.child(b'mdhd').payload = set_duration(media_header(trak), {1: 24}, len(sizes) * dur)
        return len(sizes) * dur

    composition = []
    for i in range(frames):
        value = (shown[i] - i + 1) * vdur
        if composition and composition[-1][1] == value:
            composition[-1][0] += 1
        else:
            composition.append([1, value])
    vmedia = write_tables(vtrak, b'vide', vsizes, vdur,
                          [Box(b'stss', table([i + 1 for i in range(frames) if key[i]])),
                           Box(b'ctts', table([tuple(r) for r in composition], '>II'))])
    smedia = write_tables(strak, b'soun', ssizes, sdur, [])

    def set_edit(trak, media, scale, media_time):
        shown_units = (media - media_time) * movie_scale // scale
        trak.child(b'tkhd').payload = set_duration(widened(trak.child(b'tkhd').payload, (4, 8, 20)), {1: 28},
                                                   shown_units)
        trak.children = [c for c in trak.children if c.kind != b'edts']
        elst = struct.pack('>IIQqHH', 0x01000000, 1, shown_units, media_time, 1, 0)
        trak.children.insert(1, Box(b'edts', children=[Box(b'elst', elst)]))
        return shown_units

    priming = entries(strak.child(b'edts').child(b'elst').payload, 3)[0][1] if strak.child(b'edts') else 0
    longest = max(set_edit(vtrak, vmedia, vscale, vdur), set_edit(strak, smedia, sscale, priming))
    moov.child(b'mvhd').payload = set_duration(mvhd, {1: 24}, longest)
    with open(out, 'wb') as f:
        f.write(ftyp + struct.pack('>I4sQ', 1, b'mdat', 16 + len(data)))
        f.write(data)
        f.write(moov.bytes())


def sound(inp, out, samples, per_chunk):
    from array import array
    _, moov, _ = load(inp)
    strak = track(moov, b'soun')
    strak.children = [c for c in strak.children if c.kind != b'edts']
    moov.children = [c for c in moov.children if c.kind == b'mvhd'] + [strak]
    stbl = stbl_of(strak)
    dur = entries(stbl.child(b'stts').payload, 2)[0][1]
    sizes = (array('I', [3, 4, 5]) * (samples // 3 + 1))[:samples]
    full, rest = divmod(samples, per_chunk)
    chunks = full + (1 if rest else 0)
    sizes.byteswap()
    stsc = [(1, per_chunk, 1)] + ([(full + 1, rest, 1)] if rest else [])
    mdhd = strak.child(b'mdia').child(b'mdhd')
    mdhd.payload = set_duration(widened(mdhd.payload, (4, 8, 16)), {1: 24}, samples * dur)
    tkhd = strak.child(b'tkhd')
    tkhd.payload = set_duration(widened(tkhd.payload, (4, 8, 20)), {1: 28}, 0)
    mvhd = moov.child(b'mvhd')
    mvhd.payload = set_duration(widened(mvhd.payload, (4, 8, 16)), {1: 24}, 0)
    ftyp = Box(b'ftyp', b'isom' + bytes(4)).bytes()
    # The media data first and the movie box after it, as ffmpeg writes them: the chunk offsets
    # are known before the movie box is made, once.
    start = len(ftyp) + 16
    # Sizes come in turns of 3, 4 and 5 bytes: sample n starts 12 * (n // 3) + (0, 3, 7)[n % 3] in.
    before = (0, 3, 7)
    offsets = array('I', [start + 12 * (n // 3) + before[n % 3] for n in range(0, samples, per_chunk)])
    offsets.byteswap()
    stbl.children = [stbl.child(b'stsd'), Box(b'stts', table([(samples, dur)], '>II')),
                     Box(b'stsc', table(stsc, '>III')),
                     Box(b'stsz', struct.pack('>III', 0, 0, samples) + sizes.tobytes()),
                     Box(b'stco', struct.pack('>II', 0, chunks) + offsets.tobytes())]
    data = 12 * (samples // 3) + before[samples % 3]
    with open(out, 'wb') as f:
        f.write(ftyp + struct.pack('>I4sQ', 1, b'mdat', 16 + data))
        f.seek(start + data)
        f.write(moov.bytes())


def empty_edits(inp, out, handler, units, times):
    head, moov, tail = load(inp)
    trak = track(moov, handler)
    rows = []
    edts = trak.child(b'edts')
    if edts is not None:
        elst = edts.child(b'elst').payload
        width = 20 if elst[0] == 1 else 12
        for i in range(struct.unpack('>I', elst[4:8])[0]):
            segment, media, rate = struct.unpack('>QqI' if width == 20 else '>IiI', elst[8 + width * i:8 + width * (i + 1)])
            if media >= 0:
                rows.append(struct.pack('>QqI', segment, media, rate))
    else:
        tkhd = widened(trak.child(b'tkhd').payload, (4, 8, 20))
        rows.append(struct.pack('>QqI', struct.unpack('>Q', tkhd[28:36])[0], 0, 0x00010000))
        edts = Box(b'edts', children=[Box(b'elst', b'')])
        trak.children.insert(1, edts)
    rows = [struct.pack('>QqI', units, -1, 0x00010000)] * times + rows
    edts.child(b'elst').payload = struct.pack('>II', 0x01000000, len(rows)) + b''.join(rows)
    save(out, head, moov, tail)


def main(argv):
    if len(argv) == 5 and argv[1] == 'recording':
        recording(argv[2], argv[3], float(argv[4]))
    elif len(argv) == 5 and argv[1] == 'chunks':
        rechunk(argv[2], argv[3], int(argv[4]))
    elif len(argv) == 5 and argv[1] == 'sync':
        add_sync(argv[2], argv[3], int(argv[4]))
    elif len(argv) == 5 and argv[1] == 'still':
        still(argv[2], argv[3], int(argv[4], 0))
    elif len(argv) == 6 and argv[1] == 'sound':
        sound(argv[2], argv[3], int(argv[4]), int(argv[5]))
    elif len(argv) == 7 and argv[1] == 'empty':
        empty_edits(argv[2], argv[3], argv[4].encode(), int(argv[5], 0), int(argv[6]))
    elif len(argv) == 4 and argv[1] == 'sparse':
        sparse(argv[2], int(argv[3]))
    elif len(argv) == 5 and argv[1] == 'repeat':
        repeat(argv[2], int(argv[3]), int(argv[4]))
    elif len(argv) == 5 and argv[1] == 'copies':
        copies(argv[2], argv[3], int(argv[4]))
    elif len(argv) == 5 and argv[1] == 'pcmsize':
        pcm_size(argv[2], argv[3], int(argv[4]))
    elif len(argv) == 7 and argv[1] == 'delta':
        set_delta(argv[2], argv[3], argv[4].encode(), int(argv[5]), int(argv[6], 0))
    elif len(argv) == 6 and argv[1] == 'offset':
        set_offset(argv[2], argv[3], int(argv[4]), int(argv[5], 0))
    elif len(argv) == 5 and argv[1] == 'nostsd':
        no_description(argv[2], argv[3], argv[4].encode())
    elif len(argv) == 6 and argv[1] == 'stsdcount':
        stsd_count(argv[2], argv[3], argv[4].encode(), int(argv[5], 0))
    elif len(argv) == 6 and argv[1] == 'pastend':
        past_end(argv[2], argv[3], argv[4].encode(), int(argv[5]))
    elif len(argv) == 4 and argv[1] == 'share':
        share(argv[2], argv[3])
    elif len(argv) == 5 and argv[1] == 'text':
        text_track(argv[2], argv[3], int(argv[4]))
    elif len(argv) in (6, 7) and argv[1] == 'windows' and argv[6:] in ([], ['large']):
        windows(argv[2], argv[3], int(argv[4]), int(argv[5]), argv[6:] == ['large'])
    elif len(argv) == 4 and argv[1] == 'endfield':
        end_field(argv[2], argv[3])
    elif len(argv) == 5 and argv[1] == 'timescale':
        movie_timescale(argv[2], argv[3], int(argv[4], 0))
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
