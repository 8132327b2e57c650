#include "remux/box_writer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "remux/sound_frames.h"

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

void putBE32(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v >> 24);
    at[1] = static_cast<std::uint8_t>(v >> 16);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
}

// `count` copies of one 32-bit value, as a table entry that repeats (the size of every sample of
// a run) is written.
void appendRepeatedBE32(std::vector<std::uint8_t>& to, std::uint32_t value, std::uint64_t count) {
    const std::size_t at = to.size();
    to.resize(at + 4 * static_cast<std::size_t>(count));
    for (std::uint8_t* p = to.data() + at; p < to.data() + to.size(); p += 4) putBE32(p, value);
}

// A box written straight into the buffer that holds its parent: its header goes in with the size
// open, and the size is filled in when the scope ends and the payload is there, so no box is built
// apart and copied into its parent.
class BoxScope {
public:
    BoxScope(std::vector<std::uint8_t>& to, const char* type) : to_(to), at_(to.size()) {
        appendBE32(to, 0);
        to.insert(to.end(), type, type + 4);
    }
    // A full box: the version and flags word follows the header.
    BoxScope(std::vector<std::uint8_t>& to, const char* type, std::uint8_t version, std::uint32_t flags)
        : BoxScope(to, type) {
        appendBE32(to, (std::uint32_t(version) << 24) | (flags & 0xFFFFFF));
    }
    ~BoxScope() { putBE32(to_.data() + at_, static_cast<std::uint32_t>(to_.size() - at_)); }
    BoxScope(const BoxScope&) = delete;
    BoxScope& operator=(const BoxScope&) = delete;

private:
    std::vector<std::uint8_t>& to_;
    std::size_t at_;
};

// An entry count written before its entries are known: filled in by set().
class CountSlot {
public:
    explicit CountSlot(std::vector<std::uint8_t>& to) : to_(to), at_(to.size()) { appendBE32(to, 0); }
    void set(std::uint32_t count) { putBE32(to_.data() + at_, count); }

private:
    std::vector<std::uint8_t>& to_;
    std::size_t at_;
};

bool isVideo(const OutTrack& t) { return t.source->handler == "vide"; }

// Calls visit(run) for every run of samples alike of a track, in decode order.
template <class Visit>
void forEachAlikeRun(const std::vector<OutSample>& records, Visit&& visit) {
    for (const OutSample& record : records)
        forEachAlikeRun(record, 0, [&](const OutSample& run) {
            visit(run);
            return true;
        });
}

// The entries of a table that pairs a sample count with a value (stts, ctts), made run by run:
// one per stretch of consecutive samples with the same value, however the runs split them. What
// both the writer of the table and the summary that counts its entries go by.
template <class Value>
struct CountedEntries {
    std::uint32_t entries = 0;
    std::uint64_t samples = 0;  // of the entry still open
    Value value{};

    // Adds `count` samples of `v`; calls put(samples, value) for the entry they close, if any.
    template <class Put>
    void add(std::uint64_t count, Value v, Put&& put) {
        if (samples > 0 && v == value) {
            samples += count;
            return;
        }
        if (samples > 0) put(samples, value);
        ++entries;
        samples = count;
        value = v;
    }
    // Closes the last entry.
    template <class Put>
    void finish(Put&& put) {
        if (samples > 0) put(samples, value);
    }
};

// Calls put(samples, value) for each entry of the table of `valueOf` over the records; returns how
// many.
template <class ValueOf, class Put>
std::uint32_t forEachCountedEntry(const std::vector<OutSample>& records, ValueOf valueOf, Put put) {
    CountedEntries<decltype(valueOf(OutSample{}))> table;
    forEachAlikeRun(records, [&](const OutSample& run) { table.add(run.count, valueOf(run), put); });
    table.finish(put);
    return table.entries;
}

template <class ValueOf>
std::uint32_t appendCountedEntries(std::vector<std::uint8_t>& to, const std::vector<OutSample>& records, ValueOf valueOf) {
    return forEachCountedEntry(records, valueOf, [&](std::uint64_t samples, auto value) {
        appendBE32(to, static_cast<std::uint32_t>(samples));
        appendBE32(to, static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
    });
}

std::uint32_t durationOf(const OutSample& x) { return x.duration; }
std::int64_t ctsOffsetOf(const OutSample& x) { return x.ctsOffset; }

// Chunks are the stretches of consecutive records with one key; an stsc entry is written for the
// first chunk and for each one whose sample count differs from the last entry's. Calls
// put(chunk number, samples in it) for each entry; returns how many.
template <class Put>
std::uint32_t forEachChunkEntry(const std::vector<OutSample>& s, Put put) {
    std::uint32_t entries = 0;
    std::uint32_t chunkNumber = 0;
    std::uint64_t lastWritten = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t j = i;
        std::uint64_t inChunk = 0;
        for (; j < s.size() && s[j].chunk == s[i].chunk; ++j) inChunk += s[j].count;
        ++chunkNumber;
        if (entries == 0 || inChunk != lastWritten) {
            put(chunkNumber, inChunk);
            lastWritten = inChunk;
            ++entries;
        }
        i = j;
    }
    return entries;
}

void appendStbl(std::vector<std::uint8_t>& to, const OutTrack& track, const OutTrackSummary& summary,
                const std::vector<std::uint64_t>& offsets, bool use64, std::uint64_t shift) {
    const Mp4Track& src = *track.source;
    const std::vector<OutSample>& s = track.samples;
    BoxScope stbl(to, "stbl");
    {
        BoxScope stsd(to, "stsd");
        append(to, src.stsd);
    }
    {
        BoxScope stts(to, "stts", 0, 0);
        CountSlot count(to);
        count.set(appendCountedEntries(to, s, durationOf));
    }
    if (src.hasCtts) {
        BoxScope ctts(to, "ctts", summary.leastOffset < 0 ? 1 : 0, 0);
        CountSlot count(to);
        count.set(appendCountedEntries(to, s, ctsOffsetOf));
    }
    {
        BoxScope stsc(to, "stsc", 0, 0);
        CountSlot count(to);
        count.set(forEachChunkEntry(s, [&](std::uint32_t chunkNumber, std::uint64_t inChunk) {
            appendBE32(to, chunkNumber);
            appendBE32(to, static_cast<std::uint32_t>(inChunk));
            appendBE32(to, 1);
        }));
    }
    {
        // One size shared by every sample is written once, whatever the source's table held (plain
        // PCM's samples are a frame each, sized as the sound description gives a frame): listed,
        // the sizes of a PCM track would take as many bytes as its sound.
        BoxScope stsz(to, "stsz", 0, 0);
        appendBE32(to, summary.oneSize);
        appendBE32(to, static_cast<std::uint32_t>(summary.samples));
        if (summary.oneSize == 0) forEachAlikeRun(s, [&](const OutSample& x) { appendRepeatedBE32(to, x.size, x.count); });
    }
    {
        BoxScope table(to, use64 ? "co64" : "stco", 0, 0);
        appendBE32(to, static_cast<std::uint32_t>(offsets.size()));
        for (std::uint64_t o : offsets) {
            if (use64) appendBE64(to, o + shift);
            else appendBE32(to, static_cast<std::uint32_t>(o + shift));
        }
    }
    if (writesSyncSampleTable(src)) {
        BoxScope stss(to, "stss", 0, 0);
        CountSlot count(to);
        std::uint32_t entries = 0;
        std::uint64_t number = 1;
        forEachAlikeRun(s, [&](const OutSample& x) {
            if (x.sync) {
                const std::size_t at = to.size();
                to.resize(at + 4 * std::size_t(x.count));
                for (std::uint32_t k = 0; k < x.count; ++k) putBE32(to.data() + at + 4 * k, static_cast<std::uint32_t>(number + k));
                entries += x.count;
            }
            number += x.count;
        });
        count.set(entries);
    }
}

void appendTrakBox(std::vector<std::uint8_t>& to, const OutTrack& track, const OutTrackSummary& summary,
                   std::uint32_t movieTimescale, const std::vector<std::uint64_t>& offsets, bool use64, std::uint64_t shift,
                   bool& v1Used) {
    const Mp4Track& src = *track.source;
    const std::vector<OutSample>& s = track.samples;
    const bool video = isVideo(track);
    std::uint64_t mediaDuration = s.empty() ? 0 : static_cast<std::uint64_t>(lastDts(s.back())) + s.back().duration;
    const std::uint64_t presentationEnd = summary.presentationEnd;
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

    BoxScope trak(to, "trak");
    {
        BoxScope tkhd(to, "tkhd", v1 ? 1 : 0, src.hasTkhd ? src.tkhdFlags : 7);
        appendTime(to, v1, 0);
        appendTime(to, v1, 0);
        appendBE32(to, src.trackID != 0 ? src.trackID : 1);
        appendBE32(to, 0);
        appendTime(to, v1, trackDuration);
        appendZeros(to, 8);
        appendBE16(to, src.layer);
        appendBE16(to, src.alternateGroup);
        appendBE16(to, src.hasTkhd ? src.volume : (video ? 0 : 0x0100));
        appendBE16(to, 0);
        for (std::int32_t m : src.matrix) appendBE32(to, static_cast<std::uint32_t>(m));
        appendBE32(to, src.width);
        appendBE32(to, src.height);
    }
    {
        BoxScope edts(to, "edts");
        BoxScope elst(to, "elst", v1 ? 1 : 0, 0);
        appendBE32(to, track.emptyEdit > 0 ? 2 : 1);
        if (track.emptyEdit > 0) {
            appendTime(to, v1, static_cast<std::uint64_t>(track.emptyEdit));
            appendTime(to, v1, v1 ? ~0ULL : kMax32);
            appendBE16(to, 1);
            appendBE16(to, 0);
        }
        appendTime(to, v1, editMovie);
        appendTime(to, v1, mediaTime);
        appendBE16(to, 1);
        appendBE16(to, 0);
    }
    BoxScope mdia(to, "mdia");
    {
        BoxScope mdhd(to, "mdhd", v1 ? 1 : 0, 0);
        appendTime(to, v1, 0);
        appendTime(to, v1, 0);
        appendBE32(to, src.timescale);
        appendTime(to, v1, mediaDuration);
        appendBE16(to, src.packedLanguage & 0x7FFF);
        appendBE16(to, 0);
    }
    {
        BoxScope hdlr(to, "hdlr", 0, 0);
        appendBE32(to, 0);
        const char* handlerType = video ? "vide" : "soun";
        to.insert(to.end(), handlerType, handlerType + 4);
        appendZeros(to, 12);
        // Written from the source's own bytes: a name may be as long as its box, and a copy made
        // here would be held beside the name and the moov, uncounted.
        std::string_view name = src.handlerName;
        while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
        if (name.empty()) name = video ? "KordaneVideo" : "KordaneSound";
        to.insert(to.end(), name.begin(), name.end());
        to.push_back(0);
    }
    BoxScope minf(to, "minf");
    if (video) {
        BoxScope vmhd(to, "vmhd", 0, 1);
        appendZeros(to, 8);
    } else {
        BoxScope smhd(to, "smhd", 0, 0);
        appendZeros(to, 4);
    }
    {
        BoxScope dinf(to, "dinf");
        BoxScope dref(to, "dref", 0, 0);
        appendBE32(to, 1);
        BoxScope url(to, "url ", 0, 1);
    }
    appendStbl(to, track, summary, offsets, use64, shift);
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

std::vector<std::uint8_t> wrapBox(const char* type, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> b;
    b.reserve(payload.size() + 8);
    appendBE32(b, static_cast<std::uint32_t>(payload.size() + 8));
    b.insert(b.end(), type, type + 4);
    append(b, payload);
    return b;
}

bool writesSyncSampleTable(const Mp4Track& source) {
    // Every frame of plain PCM can be decoded alone: a table listing them says nothing, and after
    // a long silence it would take four bytes for every silent sample, as much as the sound.
    return source.hasStss && !(source.handler == "soun" && isPlainPcm(source.codec));
}

bool readSampleBySample(const Mp4Track& source, std::uint32_t oneDuration) {
    return !(source.handler == "soun" && isPlainPcm(source.codec) && oneDuration == 1);
}

namespace {

OutTrackSummary summarizeOutTrack(const OutTrack& track) {
    OutTrackSummary summary;
    std::uint32_t size = 0, duration = 0;
    CountedEntries<std::uint32_t> durations;
    CountedEntries<std::int64_t> offsets;
    const auto none = [](std::uint64_t, auto) {};
    forEachAlikeRun(track.samples, [&](const OutSample& x) {
        const bool first = summary.samples == 0;
        durations.add(x.count, durationOf(x), none);
        offsets.add(x.count, ctsOffsetOf(x), none);
        if (first) size = x.size, duration = x.duration;
        summary.oneSize = (first || summary.oneSize == size) && x.size == size ? size : 0;
        summary.oneDuration = (first || summary.oneDuration == duration) && x.duration == duration ? duration : 0;
        summary.samples += x.count;
        summary.syncs += x.sync ? x.count : 0;
        summary.leastOffset = std::min(summary.leastOffset, x.ctsOffset);
        summary.mostOffset = std::max(summary.mostOffset, x.ctsOffset);
        summary.longestDuration = std::max(summary.longestDuration, x.duration);
        if (__builtin_add_overflow(summary.bytes, std::uint64_t(x.size) * x.count, &summary.bytes))
            summary.bytes = UINT64_MAX;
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
        summary.presentationEnd = std::max(summary.presentationEnd, end);
    });
    summary.durationEntries = durations.entries;
    summary.offsetEntries = offsets.entries;
    return summary;
}

}  // namespace

std::vector<OutTrackSummary> summarizeOutTracks(const std::vector<OutTrack>& tracks) {
    std::vector<OutTrackSummary> summaries;
    summaries.reserve(tracks.size());
    for (const OutTrack& track : tracks) summaries.push_back(summarizeOutTrack(track));
    return summaries;
}

std::uint64_t moovBytesAtMost(const std::vector<OutTrack>& tracks, const std::vector<OutTrackSummary>& summaries,
                              const ChunkOffsets& chunkOffsets) {
    std::uint64_t bytes = 256;  // moov and mvhd
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const OutTrack& t = tracks[i];
        const OutTrackSummary& summary = summaries[i];
        const std::uint64_t chunks = i < chunkOffsets.size() ? chunkOffsets[i].size() : 0;
        const std::uint64_t stsc = forEachChunkEntry(t.samples, [](std::uint32_t, std::uint64_t) {});
        bytes += 1024 + t.source->stsd.size() + t.source->handlerName.size();    // headers, edits, names
        bytes += 8 * summary.durationEntries;                                       // stts
        bytes += t.source->hasCtts ? 8 * summary.offsetEntries : 0;          // ctts
        bytes += 12 * stsc + 8 * chunks;                                            // stsc, co64
        bytes += summary.oneSize != 0 ? 0 : 4 * summary.samples;                    // stsz
        bytes += writesSyncSampleTable(*t.source) ? 4 * summary.syncs : 0;          // stss
    }
    return bytes;
}

std::uint32_t outputMovieTimescale(std::uint32_t leadMovieTimescale) {
    return leadMovieTimescale <= static_cast<std::uint32_t>(INT32_MAX) ? leadMovieTimescale : 1000;
}

std::vector<std::uint8_t> buildMoovBox(const std::vector<OutTrack>& tracks, const std::vector<OutTrackSummary>& summaries,
                                       std::uint32_t movieTimescale, std::uint64_t movieDuration,
                                       const ChunkOffsets& chunkOffsets, bool use64, bool& v1Used, std::uint64_t reserveBytes,
                                       std::uint64_t offsetShift) {
    const bool v1 = movieDuration > kMax32;
    if (v1) v1Used = true;
    std::vector<std::uint8_t> moov;
    moov.reserve(static_cast<std::size_t>(reserveBytes));
    {
        BoxScope box(moov, "moov");
        {
            BoxScope mvhd(moov, "mvhd", v1 ? 1 : 0, 0);
            appendTime(moov, v1, 0);
            appendTime(moov, v1, 0);
            appendBE32(moov, movieTimescale);
            appendTime(moov, v1, movieDuration);
            appendBE32(moov, 0x00010000);
            appendBE16(moov, 0x0100);
            appendZeros(moov, 2 + 8);
            const std::uint32_t identity[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
            for (std::uint32_t m : identity) appendBE32(moov, m);
            appendZeros(moov, 24);
            std::uint32_t largest = 0;
            for (const OutTrack& t : tracks) largest = std::max(largest, t.source->trackID);
            appendBE32(moov, largest + 1);
        }
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            static const std::vector<std::uint64_t> none;
            appendTrakBox(moov, tracks[i], summaries[i], movieTimescale, i < chunkOffsets.size() ? chunkOffsets[i] : none,
                          use64, offsetShift, v1Used);
        }
    }
    return moov;
}
