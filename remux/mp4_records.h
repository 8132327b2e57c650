// The plain records that the parts of kordane-remux hand to each other: what the reader makes of an
// input file, what `inspect` reports, and the request and result of a `trim` or `concat` run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One coded sample of a track, in decode order.
struct SampleEntry {
    std::uint64_t offset = 0;    // byte offset in the file
    std::uint32_t size = 0;      // bytes
    std::int64_t dts = 0;        // decode time, track ticks
    std::uint32_t duration = 0;  // decode duration, track ticks
    std::int64_t ctsOffset = 0;  // presentation time = dts + ctsOffset
    bool sync = false;           // listed in stss (every sample when there is none)
    bool cutSafe = false;        // a piece may start here; set by the cut-safety check
};

// One `trak` box. The sample tables stay raw until an edit or an inspection needs them.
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
    std::int32_t mediaEdits = 0;
    // Raw box payloads from the version byte on; empty when the track has no such box.
    std::vector<std::uint8_t> stsd, stts, ctts, stsc, stsz, stz2, stco, co64, stss;
    std::vector<SampleEntry> samples;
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
