// The memory one run of kordane-remux may hold in records: the sample runs of its inputs and of
// its output, the output's chunk offsets, copy runs and movie box, and the working lists of the
// table readers. A file's headers can claim any number of samples, chunks or silent frames; what
// the run makes of them is taken from one ceiling before it is allocated, and a run that would
// pass it ends with its reason instead of taking the machine's memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// One GiB: a day's recording of 60 fps pictures and 48 kHz sound (9.2 million samples) takes about
// 420 MiB of records as read, and joined with itself about 600 MiB in all (its output is held a
// record per track and second, and its moov whole); kordane-remux runs beside the editor, its
// decoders and its caches, on machines of a few GiB. The sample data is never held: it is copied
// in runs.
inline constexpr std::uint64_t kRecordCeilingBytes = 1ULL << 30;

// Takes `bytes` for records about to be made; false, taking nothing, when the run would then
// hold more than the ceiling.
bool holdRecords(std::uint64_t bytes);
// Gives back what records freed before the end of the run took.
void releaseRecords(std::uint64_t bytes);
// What the run's records take now.
std::uint64_t heldRecordBytes();
// The translated refusals of a run that would pass the ceiling, each naming what passed it:
// records of samples (a file with too many samples);
std::string recordCeilingMessage();
// a track's table box (`table`: its type, e.g. "stsz"), read whole;
std::string tableCeilingMessage(const char* table, std::uint64_t bytes);
// the records made from a table's entries (an stsc or stss that lists far more than its track's
// samples need);
std::string entriesCeilingMessage(const char* table, std::uint64_t entries);
// the name of a track (its hdlr box);
std::string nameCeilingMessage(std::uint32_t trackID, std::uint64_t bytes);
// the output's moov, with what its tables and its track names take of it, and what the run holds
// already when the moov would fit alone.
std::string moovCeilingMessage(std::uint64_t bytes, std::uint64_t tableBytes, std::uint64_t nameBytes);

// One command's records, counted from nothing: inspect, and each trim or join. Everything the
// command made is freed when it ends, so the count starts again with the next.
class RecordRun {
public:
    RecordRun();
    ~RecordRun();
    RecordRun(const RecordRun&) = delete;
    RecordRun& operator=(const RecordRun&) = delete;

private:
    std::uint64_t outer_;
};

// Room in `list` for `more` further records, taken from the ceiling when the list must grow
// (the new block is counted while the old one is still there, as the move between them needs).
// False, the list unchanged, when that would pass the ceiling.
template <class T>
bool roomForRecords(std::vector<T>& list, std::size_t more) {
    const std::size_t needed = list.size() + more;
    if (needed <= list.capacity()) return true;
    const std::size_t grown = std::max({needed, list.capacity() * 2, std::size_t(16)});
    if (grown > SIZE_MAX / sizeof(T) || !holdRecords(std::uint64_t(grown) * sizeof(T))) return false;
    const std::size_t before = list.capacity();
    list.reserve(grown);
    releaseRecords(std::uint64_t(before) * sizeof(T));
    return true;
}

// Records a function holds only while it works (a reader's working lists): what they took is
// given back when the holder goes.
class HeldRecords {
public:
    HeldRecords() = default;
    ~HeldRecords() { releaseRecords(bytes_); }
    HeldRecords(const HeldRecords&) = delete;
    HeldRecords& operator=(const HeldRecords&) = delete;
    // As holdRecords, counted as this holder's.
    bool hold(std::uint64_t bytes) {
        if (!holdRecords(bytes)) return false;
        bytes_ += bytes;
        return true;
    }
    // As roomForRecords, counting the growth as this holder's.
    template <class T>
    bool roomFor(std::vector<T>& list, std::size_t more) {
        const std::uint64_t before = heldRecordBytes();
        if (!roomForRecords(list, more)) return false;
        bytes_ += heldRecordBytes() - before;
        return true;
    }

    // Gives back `bytes` of what this holder took, for a list freed before the holder goes.
    void release(std::uint64_t bytes) {
        bytes = std::min(bytes, bytes_);
        releaseRecords(bytes);
        bytes_ -= bytes;
    }
    // Stops counting `bytes` as this holder's, for a list that outlives it: they stay taken, for
    // whoever keeps the list to give back.
    void handOver(std::uint64_t bytes) { bytes_ -= std::min(bytes, bytes_); }

private:
    std::uint64_t bytes_ = 0;
};
