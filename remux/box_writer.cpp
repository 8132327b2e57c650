#include "remux/box_writer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFFULL;

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

void appendZeros(std::vector<std::uint8_t>& to, std::size_t count) { to.insert(to.end(), count, 0); }

void appendTime(std::vector<std::uint8_t>& to, bool v1, std::uint64_t value) {
    if (v1) appendBE64(to, value);
    else appendBE32(to, static_cast<std::uint32_t>(value));
}

bool isVideo(const OutTrack& t) { return t.source->handler == "vide"; }

// Entries of a table that pairs a sample count with a value (stts, ctts): one per stretch of
// consecutive samples with the same value, however the runs split them.
template <class ValueOf>
std::vector<std::uint8_t> countedEntries(const std::vector<OutSample>& runs, ValueOf valueOf, std::uint32_t& entries) {
    std::vector<std::uint8_t> bytes;
    entries = 0;
    for (std::size_t i = 0; i < runs.size();) {
        std::uint64_t samples = 0;
        std::size_t j = i;
        for (; j < runs.size() && valueOf(runs[j]) == valueOf(runs[i]); ++j) samples += runs[j].count;
        appendBE32(bytes, static_cast<std::uint32_t>(samples));
        appendBE32(bytes, static_cast<std::uint32_t>(static_cast<std::uint64_t>(valueOf(runs[i]))));
        ++entries;
        i = j;
    }
    return bytes;
}

std::vector<std::uint8_t> buildStbl(const OutTrack& track, const std::vector<std::uint64_t>& offsets, bool use64) {
    const Mp4Track& src = *track.source;
    const std::vector<OutSample>& s = track.samples;
    std::uint64_t sampleCount = 0;
    for (const OutSample& x : s) sampleCount += x.count;
    std::vector<std::uint8_t> stbl;
    append(stbl, wrapBox("stsd", src.stsd));

    std::vector<std::uint8_t> p = fullBoxHeader(0, 0);
    std::uint32_t count = 0;
    std::vector<std::uint8_t> entries = countedEntries(s, [](const OutSample& x) { return x.duration; }, count);
    appendBE32(p, count);
    append(p, entries);
    append(stbl, wrapBox("stts", p));

    if (!src.ctts.empty()) {
        bool negative = false;
        for (const OutSample& x : s) negative = negative || x.ctsOffset < 0;
        p = fullBoxHeader(negative ? 1 : 0, 0);
        entries = countedEntries(s, [](const OutSample& x) { return x.ctsOffset; }, count);
        appendBE32(p, count);
        append(p, entries);
        append(stbl, wrapBox("ctts", p));
    }

    p = fullBoxHeader(0, 0);
    entries.clear();
    count = 0;
    std::uint32_t chunkNumber = 0;
    std::uint64_t lastWritten = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t j = i;
        std::uint64_t inChunk = 0;
        for (; j < s.size() && s[j].chunk == s[i].chunk; ++j) inChunk += s[j].count;
        ++chunkNumber;
        if (count == 0 || inChunk != lastWritten) {
            appendBE32(entries, chunkNumber);
            appendBE32(entries, static_cast<std::uint32_t>(inChunk));
            appendBE32(entries, 1);
            lastWritten = inChunk;
            ++count;
        }
        i = j;
    }
    appendBE32(p, count);
    append(p, entries);
    append(stbl, wrapBox("stsc", p));

    // One size for every sample (plain PCM: a frame each) is written once, as its source wrote it:
    // listed, the sizes of a PCM track would take as many bytes as its sound.
    const bool oneSize = !s.empty() && s.front().size != 0 &&
                         std::all_of(s.begin(), s.end(), [&](const OutSample& x) { return x.size == s.front().size; });
    p = fullBoxHeader(0, 0);
    appendBE32(p, oneSize ? s.front().size : 0);
    appendBE32(p, static_cast<std::uint32_t>(sampleCount));
    if (!oneSize) {
        p.reserve(p.size() + 4 * sampleCount);
        for (const OutSample& x : s)
            for (std::uint32_t k = 0; k < x.count; ++k) appendBE32(p, x.size);
    }
    append(stbl, wrapBox("stsz", p));

    p = fullBoxHeader(0, 0);
    appendBE32(p, static_cast<std::uint32_t>(offsets.size()));
    for (std::uint64_t o : offsets) {
        if (use64) appendBE64(p, o);
        else appendBE32(p, static_cast<std::uint32_t>(o));
    }
    append(stbl, wrapBox(use64 ? "co64" : "stco", p));

    if (!src.stss.empty()) {
        p = fullBoxHeader(0, 0);
        entries.clear();
        count = 0;
        std::uint64_t number = 1;
        for (const OutSample& x : s) {
            for (std::uint32_t k = 0; x.sync && k < x.count; ++k) {
                appendBE32(entries, static_cast<std::uint32_t>(number + k));
                ++count;
            }
            number += x.count;
        }
        appendBE32(p, count);
        append(p, entries);
        append(stbl, wrapBox("stss", p));
    }
    return wrapBox("stbl", stbl);
}

}  // namespace

void appendBE16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void appendBE32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 24));
    b.push_back(static_cast<std::uint8_t>(v >> 16));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void appendBE64(std::vector<std::uint8_t>& b, std::uint64_t v) {
    appendBE32(b, static_cast<std::uint32_t>(v >> 32));
    appendBE32(b, static_cast<std::uint32_t>(v));
}

std::vector<std::uint8_t> fullBoxHeader(std::uint8_t version, std::uint32_t flags) {
    std::vector<std::uint8_t> b;
    appendBE32(b, (std::uint32_t(version) << 24) | (flags & 0xFFFFFF));
    return b;
}

std::vector<std::uint8_t> wrapBox(const char* type, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> b;
    b.reserve(payload.size() + 8);
    appendBE32(b, static_cast<std::uint32_t>(payload.size() + 8));
    b.insert(b.end(), type, type + 4);
    append(b, payload);
    return b;
}

ChunkOffsets shiftChunkOffsets(const ChunkOffsets& offsets, std::uint64_t delta) {
    ChunkOffsets shifted = offsets;
    for (auto& list : shifted)
        for (std::uint64_t& o : list) o += delta;
    return shifted;
}

std::vector<std::uint8_t> buildTrakBox(const OutTrack& track, std::uint32_t movieTimescale,
                                       const std::vector<std::uint64_t>& offsets, bool use64, bool& v1Used) {
    const Mp4Track& src = *track.source;
    const std::vector<OutSample>& s = track.samples;
    const bool video = isVideo(track);
    std::uint64_t mediaDuration = s.empty() ? 0 : static_cast<std::uint64_t>(lastDts(s.back())) + s.back().duration;
    std::uint64_t presentationEnd = 0;
    for (const OutSample& x : s) {
        // Ends, as unsigned numbers, rise with the sample within a run, but for a run presented
        // from before 0 they wrap once, where an end reaches 0: the latest is the run's last or
        // the last before the wrap.
        const std::int64_t firstPts = x.dts + x.ctsOffset;
        auto endOf = [&](std::uint64_t k) { return static_cast<std::uint64_t>(firstPts) + (k + 1) * x.duration; };
        std::uint64_t end = endOf(x.count - 1);
        if (firstPts < 0 && x.duration > 0) {
            const std::uint64_t beforeWrap = static_cast<std::uint64_t>(-(firstPts + 1)) / x.duration;
            if (beforeWrap > 0) end = std::max(end, endOf(std::min<std::uint64_t>(beforeWrap, x.count) - 1));
        }
        if (end > presentationEnd) presentationEnd = end;
    }
    std::uint64_t mediaTime = static_cast<std::uint64_t>(track.mediaTime);
    std::uint64_t editTicks = presentationEnd > mediaTime ? presentationEnd - mediaTime : 0;
    std::uint64_t editMovie = 0;
    if (src.timescale != 0) {
        double scaled = static_cast<double>(editTicks) * movieTimescale / src.timescale;
        // Truncated toward zero; saturated so that a damaged input cannot make the cast undefined.
        editMovie = scaled >= 18446744073709551615.0 ? ~0ULL : static_cast<std::uint64_t>(scaled);
    }
    std::uint64_t trackDuration = editMovie + static_cast<std::uint64_t>(track.emptyEdit);
    const bool v1 = mediaDuration > kMax32 || trackDuration > kMax32;
    if (v1) v1Used = true;

    std::vector<std::uint8_t> tkhd = fullBoxHeader(v1 ? 1 : 0, src.hasTkhd ? src.tkhdFlags : 7);
    appendTime(tkhd, v1, 0);
    appendTime(tkhd, v1, 0);
    appendBE32(tkhd, src.trackID != 0 ? src.trackID : 1);
    appendBE32(tkhd, 0);
    appendTime(tkhd, v1, trackDuration);
    appendZeros(tkhd, 8);
    appendBE16(tkhd, src.layer);
    appendBE16(tkhd, src.alternateGroup);
    appendBE16(tkhd, src.hasTkhd ? src.volume : (video ? 0 : 0x0100));
    appendBE16(tkhd, 0);
    for (std::int32_t m : src.matrix) appendBE32(tkhd, static_cast<std::uint32_t>(m));
    appendBE32(tkhd, src.width);
    appendBE32(tkhd, src.height);

    std::vector<std::uint8_t> elst = fullBoxHeader(v1 ? 1 : 0, 0);
    appendBE32(elst, track.emptyEdit > 0 ? 2 : 1);
    if (track.emptyEdit > 0) {
        appendTime(elst, v1, static_cast<std::uint64_t>(track.emptyEdit));
        appendTime(elst, v1, v1 ? ~0ULL : kMax32);
        appendBE16(elst, 1);
        appendBE16(elst, 0);
    }
    appendTime(elst, v1, editMovie);
    appendTime(elst, v1, mediaTime);
    appendBE16(elst, 1);
    appendBE16(elst, 0);

    std::vector<std::uint8_t> mdhd = fullBoxHeader(v1 ? 1 : 0, 0);
    appendTime(mdhd, v1, 0);
    appendTime(mdhd, v1, 0);
    appendBE32(mdhd, src.timescale);
    appendTime(mdhd, v1, mediaDuration);
    appendBE16(mdhd, src.packedLanguage & 0x7FFF);
    appendBE16(mdhd, 0);

    std::vector<std::uint8_t> hdlr = fullBoxHeader(0, 0);
    appendBE32(hdlr, 0);
    const char* handlerType = video ? "vide" : "soun";
    hdlr.insert(hdlr.end(), handlerType, handlerType + 4);
    appendZeros(hdlr, 12);
    std::string name = src.handlerName;
    while (!name.empty() && name.back() == '\0') name.pop_back();
    if (name.empty()) name = video ? "KordaneVideo" : "KordaneSound";
    hdlr.insert(hdlr.end(), name.begin(), name.end());
    hdlr.push_back(0);

    std::vector<std::uint8_t> mediaHeader;
    if (video) {
        mediaHeader = fullBoxHeader(0, 1);
        appendZeros(mediaHeader, 8);
        mediaHeader = wrapBox("vmhd", mediaHeader);
    } else {
        mediaHeader = fullBoxHeader(0, 0);
        appendZeros(mediaHeader, 4);
        mediaHeader = wrapBox("smhd", mediaHeader);
    }
    std::vector<std::uint8_t> dref = fullBoxHeader(0, 0);
    appendBE32(dref, 1);
    append(dref, wrapBox("url ", fullBoxHeader(0, 1)));
    std::vector<std::uint8_t> minf = mediaHeader;
    append(minf, wrapBox("dinf", wrapBox("dref", dref)));
    append(minf, buildStbl(track, offsets, use64));

    std::vector<std::uint8_t> mdia = wrapBox("mdhd", mdhd);
    append(mdia, wrapBox("hdlr", hdlr));
    append(mdia, wrapBox("minf", minf));

    std::vector<std::uint8_t> trak = wrapBox("tkhd", tkhd);
    append(trak, wrapBox("edts", wrapBox("elst", elst)));
    append(trak, wrapBox("mdia", mdia));
    return wrapBox("trak", trak);
}

std::vector<std::uint8_t> buildMoovBox(const std::vector<OutTrack>& tracks, std::uint32_t movieTimescale,
                                       std::uint64_t movieDuration, const ChunkOffsets& chunkOffsets, bool use64,
                                       bool& v1Used) {
    const bool v1 = movieDuration > kMax32;
    if (v1) v1Used = true;
    std::vector<std::uint8_t> mvhd = fullBoxHeader(v1 ? 1 : 0, 0);
    appendTime(mvhd, v1, 0);
    appendTime(mvhd, v1, 0);
    appendBE32(mvhd, movieTimescale);
    appendTime(mvhd, v1, movieDuration);
    appendBE32(mvhd, 0x00010000);
    appendBE16(mvhd, 0x0100);
    appendZeros(mvhd, 2 + 8);
    const std::uint32_t identity[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (std::uint32_t m : identity) appendBE32(mvhd, m);
    appendZeros(mvhd, 24);
    std::uint32_t largest = 0;
    for (const OutTrack& t : tracks) largest = std::max(largest, t.source->trackID);
    appendBE32(mvhd, largest + 1);

    std::vector<std::uint8_t> moov = wrapBox("mvhd", mvhd);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        static const std::vector<std::uint64_t> none;
        append(moov, buildTrakBox(tracks[i], movieTimescale, i < chunkOffsets.size() ? chunkOffsets[i] : none, use64,
                                  v1Used));
    }
    return wrapBox("moov", moov);
}
