// The plain records that the parts of kordane-remux hand to each other: what the reader makes of an
// input file, what `inspect` reports, and the request and result of a `trim` or `concat` run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// One coded sample of a track, in decode order. The wide fields come first, so that a run's
// count lies in the flags' padding and a run takes 48 bytes: a track of as many samples as players
// read (2^24) takes 768 MiB of records, and fits under the run's ceiling with its tables.
struct SampleEntry {
    std::uint64_t offset = 0;    // byte offset in the file
    std::int64_t dts = 0;        // decode time, track ticks
    std::int64_t ctsOffset = 0;  // presentation time = dts + ctsOffset
    std::uint32_t size = 0;      // bytes
    std::uint32_t duration = 0;  // decode duration, track ticks
    bool sync = false;           // listed in stss (every sample when there is none)
    bool cutSafe = false;        // a piece may start here; set by the cut-safety check
};

// Samples in a row that differ only in where they lie and when they are decoded: `count` samples
// of `size` bytes and `duration` ticks each, back to back in the file from `offset`, the first
// decoded at `dts`, all with the same composition offset and flags. Plain PCM is held this way,
// one run per stretch of a chunk, a stretch of the next chunk continuing it where the chunks lie
// back to back: each of its samples is a single frame of a few bytes, so one record per sample
// (or per chunk, for a writer that stores a sample a chunk) would take ten times the file's size.
// Every other track holds runs of one.
struct SampleRun : SampleEntry {
    std::uint32_t count = 1;
    std::uint64_t number = 0;  // the first sample's number in its track, from 0
};

static_assert(sizeof(SampleRun) <= 48, "a sample's record must stay small: a track of 2^24 holds one each");

// Sample k (k < count) of a run.
inline SampleEntry sampleOfRun(const SampleRun& run, std::uint64_t k) {
    SampleEntry s = run;
    s.offset += k * run.size;
    s.dts += static_cast<std::int64_t>(k * run.duration);
    return s;
}

// A track's samples in decode order, held as runs. Indexes are sample numbers and a sample is
// handed out by value, found by a binary search over the runs when there are runs of more than
// one; loops over a whole track go through runs(), so that their cost follows the runs.
class SampleList {
public:
    std::uint64_t size() const { return samples_; }
    bool empty() const { return samples_ == 0; }
    SampleEntry operator[](std::uint64_t i) const {
        const SampleRun& run = runs_[runOf(i)];
        return sampleOfRun(run, i - run.number);
    }
    SampleEntry front() const { return (*this)[0]; }
    SampleEntry back() const { return (*this)[samples_ - 1]; }
    // Index of the run that holds sample i (i < size()).
    std::size_t runOf(std::uint64_t i) const {
        if (runs_.size() == samples_) return static_cast<std::size_t>(i);
        auto after = std::upper_bound(runs_.begin(), runs_.end(), i,
                                      [](std::uint64_t n, const SampleRun& run) { return n < run.number; });
        return static_cast<std::size_t>(after - runs_.begin()) - 1;
    }
    const std::vector<SampleRun>& runs() const { return runs_; }
    // A run whose flags, duration and decode time may change; its count and its number may not.
    SampleRun& run(std::size_t index) { return runs_[index]; }

    // Appends a run after the last one (its number follows from what is held).
    void append(SampleRun run) {
        run.number = samples_;
        samples_ += run.count;
        runs_.push_back(run);
    }
    void push_back(const SampleEntry& sample) {
        SampleRun run;
        static_cast<SampleEntry&>(run) = sample;
        append(run);
    }
    void reserve(std::size_t runs) { runs_.reserve(runs); }
    void clear() {
        runs_.clear();
        runs_.shrink_to_fit();
        samples_ = 0;
    }

    // Sample by sample, by value.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = SampleEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = SampleEntry;
        const_iterator(const std::vector<SampleRun>* runs, std::size_t run) : runs_(runs), run_(run) {}
        SampleEntry operator*() const { return sampleOfRun((*runs_)[run_], k_); }
        const_iterator& operator++() {
            if (++k_ == (*runs_)[run_].count) {
                ++run_;
                k_ = 0;
            }
            return *this;
        }
        bool operator==(const const_iterator& other) const { return run_ == other.run_ && k_ == other.k_; }
        bool operator!=(const const_iterator& other) const { return !(*this == other); }

    private:
        const std::vector<SampleRun>* runs_;
        std::size_t run_;
        std::uint64_t k_ = 0;
    };
    const_iterator begin() const { return const_iterator(&runs_, 0); }
    const_iterator end() const { return const_iterator(&runs_, runs_.size()); }

private:
    std::vector<SampleRun> runs_;
    std::uint64_t samples_ = 0;
};

// Byte ranges [first, second) of a file, sorted, no two sharing a byte.
using ByteRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Where a box's payload lies in its file.
struct PayloadPlace {
    std::uint64_t at = 0;     // file position of its first byte
    std::uint64_t bytes = 0;  // 0: no box, or one with no payload
};

// The boxes of a track whose payloads are read only when its samples are built.
enum class TableBox { stsd, stts, ctts, stsc, stsz, stz2, stco, co64, stss, count };

// One `trak` box. The reader notes where its sample tables lie; their payloads are read, for a
// track an edit keeps, only when its samples are built, and those only that building needs are
// let go once it is done.
struct Mp4Track {
    std::uint32_t trackID = 0;
    std::string handler;      // "vide", "soun", "sbtl", ...
    std::string codec;        // format of the first sample entry
    std::string handlerName;  // name of the last hdlr that has one, trailing zero bytes removed
    std::uint32_t timescale = 0;
    std::uint64_t mediaDuration = 0;
    std::uint16_t packedLanguage = 0;
    std::uint32_t tkhdFlags = 7;
    std::uint16_t layer = 0;
    std::uint16_t alternateGroup = 0;
    std::uint16_t volume = 0;
    std::int32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    std::uint32_t width = 0;   // 16.16 as stored
    std::uint32_t height = 0;  // 16.16 as stored
    bool hasTkhd = false;
    bool hasElst = false;
    std::int64_t emptyEditDuration = 0;  // leading empty edits, movie-timescale units
    std::int64_t editMediaTime = -1;     // media time of the first media edit; -1 while none
    std::int64_t editSegment = 0;        // how long the first media edit shows, movie-timescale units
    std::int32_t mediaEdits = 0;
    PayloadPlace tablePlaces[static_cast<int>(TableBox::count)];
    PayloadPlace handlerNamePlace;  // of the last hdlr that has a name
    bool hasCtts = false;           // the last ctts box has a payload: samples carry composition offsets
    bool hasStss = false;           // the last stss box has a payload: not every sample is a sync sample
    // Box payloads from the version byte on, while they are held; empty when the track has no such
    // box. The sample description stays for the whole run (an output copies it); the others are
    // let go once the samples are built.
    std::vector<std::uint8_t> stsd, stts, ctts, stsc, stsz, stz2, stco, co64, stss;
    SampleList samples;
    bool tablesParsed = false;
    std::string problem;  // translated reason why the tables cannot be used

    Mp4Track() = default;
    Mp4Track(Mp4Track&&) noexcept = default;
    Mp4Track& operator=(Mp4Track&&) noexcept = default;
    Mp4Track(const Mp4Track&) = delete;
    Mp4Track& operator=(const Mp4Track&) = delete;
};

// One opened input file.
struct Mp4File {
    std::string path;  // exactly as passed in; used to open the file again
    std::uint64_t fileBytes = 0;
    std::string majorBrand;
    std::vector<std::string> compat;
    std::vector<std::uint8_t> ftypPayload;
    std::uint32_t movieTimescale = 0;
    std::uint64_t movieDuration = 0;
    bool fragmented = false;
    bool hasMoov = false;
    std::vector<Mp4Track> tracks;
    std::string error;
    // Samples of the tracks decoded so far. A real file spends at least a byte on every sample, so
    // together they never outnumber fileBytes; a damaged file that says otherwise is refused
    // before its sample lists are allocated.
    std::uint64_t decodedSamples = 0;
    // Bytes the samples of the tracks decoded so far take.
    std::uint64_t sampleBytes = 0;
    // Where they lie, ranges that meet joined. No two samples share a byte, of one track or of
    // two, so a job copies no more from a file than it holds, however many tracks list the same
    // bytes.
    ByteRanges sampleRanges;
    // Where the file's ftyp and moov boxes lie, each whole, in file order, ranges that meet joined:
    // bytes no sample may take. A table that points there (a moov moved to the front without its
    // chunk offsets shifted) would have a job copy header bytes as media. Media kept in any other
    // box (free, skip, one of no known type) stays readable.
    ByteRanges headerRanges;
};

struct TrackInfo {
    std::uint32_t trackID = 0;
    std::string handler;
    std::string codec;
    std::uint32_t timescale = 0;
    double durationSec = 0;
    std::uint64_t samples = 0;
    std::uint64_t syncSamples = 0;
    bool allSync = false;
    bool hasCtts = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t rotation = 0;
    bool matrixOther = false;
    bool hasElst = false;
    std::int32_t mediaEdits = 0;  // not printed
    double elstMediaTimeSec = 0;
    double elstEmptySec = 0;
    bool kept = true;
    std::string language;
};

struct InspectReport {
    bool ok = false;
    std::string error;
    std::string majorBrand;
    std::vector<std::string> compat;
    bool fragmented = false;
    std::uint64_t fileBytes = 0;
    double durationSec = 0;
    std::vector<TrackInfo> tracks;
    std::vector<double> keyframesSec;
    bool editable = false;
    std::vector<std::string> whyNot;
    std::vector<std::string> dropped;
};

// One piece of a trim or concat run.
struct CutSegment {
    std::string path;      // the input path as typed
    double startSec = 0;
    double endSec = -1;    // negative: to the end
};

struct EditRequest {
    bool overwrite = false;
    // Plans the output whole, holding every record a write would, and stops before the output is
    // opened: what `inspect` asks to answer as a trim of the whole file would.
    bool planOnly = false;
    // Bytes copied so far and total; returning false asks to cancel.
    std::function<bool(std::uint64_t, std::uint64_t)> progress;
};

struct KeptRange {
    double startSec = 0;
    double endSec = 0;
};

struct EditResult {
    bool ok = false;
    std::string error;
    std::vector<KeptRange> kept;
    std::vector<std::string> dropped;
    std::uint64_t outBytes = 0;
    std::uint32_t tracks = 0;
    bool largesize = false;
    bool v1Headers = false;
    double durationSec = 0;
};
