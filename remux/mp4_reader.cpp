#include "remux/mp4_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "remux/messages.h"
#include "remux/output_file.h"
#include "remux/record_budget.h"

namespace {

bool fail(Mp4File& file, const char* message) {
    file.error = message;
    return false;
}

bool readAt(FileStream& stream, std::uint64_t at, void* into, std::size_t bytes) {
    if (at > static_cast<std::uint64_t>(INT64_MAX)) return false;
    if (::fseeko(stream.stream, static_cast<off_t>(at), SEEK_SET) != 0) return false;
    return std::fread(into, 1, bytes, stream.stream) == bytes;
}

// Adds a box to the header ranges that the walk gathers in file order; false, nothing added, when
// they would pass the run's memory ceiling (a file has one ftyp and one moov; only a damaged one
// holds millions of them).
bool noteHeaderBox(ByteRanges& ranges, std::uint64_t from, std::uint64_t to) {
    if (!ranges.empty() && ranges.back().second == from) {
        ranges.back().second = to;
        return true;
    }
    if (!roomForRecords(ranges, 1)) return false;
    ranges.emplace_back(from, to);
    return true;
}

bool isContainer(const std::string& type) {
    return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" ||
           type == "edts" || type == "dinf" || type == "mvex" || type == "udta";
}

// The types of the table boxes, in the order of TableBox.
const char* const kTableNames[] = {"stsd", "stts", "ctts", "stsc", "stsz", "stz2", "stco", "co64", "stss"};

// The table box of a type, or TableBox::count for every other type.
TableBox tableBoxOf(const std::string& type) {
    for (int i = 0; i < static_cast<int>(TableBox::count); ++i)
        if (type == kTableNames[i]) return static_cast<TableBox>(i);
    return TableBox::count;
}

std::vector<std::uint8_t>& payloadOf(Mp4Track& t, TableBox box) {
    switch (box) {
        case TableBox::stsd: return t.stsd;
        case TableBox::stts: return t.stts;
        case TableBox::ctts: return t.ctts;
        case TableBox::stsc: return t.stsc;
        case TableBox::stsz: return t.stsz;
        case TableBox::stz2: return t.stz2;
        case TableBox::stco: return t.stco;
        case TableBox::co64: return t.co64;
        default: return t.stss;
    }
}

// The bytes of a header box from its payload position P: up to `most`, fewer where moov ends. The
// field tests below compare with how many there are, which is the end of moov, not of the box: a
// box shorter than its fields is read on into the bytes that follow it.
struct Fields {
    const std::uint8_t* d = nullptr;
    std::uint64_t n = 0;
};

bool fieldsAt(MoovParseContext& c, std::uint64_t P, std::uint64_t most, Fields& fields) {
    fields.n = P < c.moov->length() ? std::min(most, c.moov->length() - P) : 0;
    fields.d = c.moov->at(P, static_cast<std::size_t>(fields.n));
    return fields.d != nullptr || fail(*c.file, translate("moov 읽기 실패"));
}

bool parseTkhd(MoovParseContext& c, std::uint64_t P) {
    Mp4File& f = *c.file;
    Mp4Track& t = *c.track;
    Fields w;
    if (!fieldsAt(c, P, 96, w)) return false;
    const std::uint8_t* d = w.d;
    if (4 > w.n) return fail(f, translate("tkhd 절단"));
    t.tkhdFlags = readBE32(d) & 0xFFFFFF;
    std::size_t T;
    if (d[0] == 1) {
        if (36 > w.n) return fail(f, translate("tkhd v1 절단"));
        t.trackID = readBE32(d + 20);
        T = 44;
    } else {
        if (24 > w.n) return fail(f, translate("tkhd 절단"));
        t.trackID = readBE32(d + 12);
        T = 32;
    }
    if (T + 52 > w.n) return fail(f, translate("tkhd 꼬리 절단"));
    t.layer = readBE16(d + T);
    t.alternateGroup = readBE16(d + T + 2);
    t.volume = readBE16(d + T + 4);
    for (int i = 0; i < 9; ++i) t.matrix[i] = static_cast<std::int32_t>(readBE32(d + T + 8 + 4 * i));
    t.width = readBE32(d + T + 44);
    t.height = readBE32(d + T + 48);
    t.hasTkhd = true;
    return true;
}

bool parseElst(MoovParseContext& c, std::uint64_t P) {
    Mp4File& f = *c.file;
    Mp4Track& t = *c.track;
    Fields head;
    if (!fieldsAt(c, P, 8, head)) return false;
    if (8 > head.n) return fail(f, translate("elst 절단"));
    t.hasElst = true;
    const bool v1 = head.d[0] == 1;
    const std::uint32_t n = readBE32(head.d + 4);
    const std::uint64_t entry = v1 ? 20 : 12;
    std::uint64_t at = P + 8;
    for (std::uint32_t i = 0; i < n; ++i, at += entry) {
        if (at + entry > c.moov->length()) return fail(f, v1 ? translate("elst v1 절단") : translate("elst 절단"));
        const std::uint8_t* d = c.moov->at(at, static_cast<std::size_t>(entry));
        if (d == nullptr) return fail(f, translate("moov 읽기 실패"));
        std::uint64_t length;
        std::int64_t segment, mediaTime;
        if (v1) {
            length = readBE64(d);
            segment = length > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(length);
            mediaTime = static_cast<std::int64_t>(readBE64(d + 8));
        } else {
            length = readBE32(d);
            segment = static_cast<std::int64_t>(length);
            mediaTime = static_cast<std::int32_t>(readBE32(d + 4));
        }
        if (mediaTime < 0) {
            // Leading empty edits of 2^63 units or more (alone or summed) have no signed time to
            // start the track at: no writer makes them, and a track started at a clamped time
            // would be written a lifetime late or its times would run backwards.
            if (t.editMediaTime < 0) {
                if (length >= static_cast<std::uint64_t>(INT64_MAX) - static_cast<std::uint64_t>(t.emptyEditDuration) + 1) {
                    const std::string id = std::to_string(t.trackID);
                    return fail(f, translateFormat("트랙 %s: 편집 목록(elst)의 빈 편집이 모두 2^63 단위 이상입니다(손상된 파일)", id.c_str()).c_str());
                }
                t.emptyEditDuration += segment;
            }
        } else {
            if (t.mediaEdits < INT32_MAX) ++t.mediaEdits;
            if (t.editMediaTime < 0) {
                t.editMediaTime = mediaTime;
                t.editSegment = segment;
            }
        }
    }
    return true;
}

// The timescale and duration of a movie or media header, at the places both give them in either
// version, and where the fields after them start, `extra` bytes of which must be there too.
bool headerTimes(MoovParseContext& c, std::uint64_t P, std::uint64_t extra, const char* cut, const char* cutV1,
                 std::uint32_t& timescale, std::uint64_t& duration, const std::uint8_t*& after) {
    Fields w;
    if (!fieldsAt(c, P, 32 + extra, w)) return false;
    const std::uint8_t* d = w.d;
    if (4 > w.n) return fail(*c.file, cut);
    if (d[0] == 1) {
        if (32 + extra > w.n) return fail(*c.file, cutV1);
        timescale = readBE32(d + 20);
        duration = readBE64(d + 24);
        after = d + 32;
    } else {
        if (20 + extra > w.n) return fail(*c.file, cut);
        timescale = readBE32(d + 12);
        duration = readBE32(d + 16);
        after = d + 20;
    }
    return true;
}

bool parseMdhd(MoovParseContext& c, std::uint64_t P) {
    Mp4Track& t = *c.track;
    const std::uint8_t* language = nullptr;
    if (!headerTimes(c, P, 2, translate("mdhd 절단"), translate("mdhd v1 절단"), t.timescale, t.mediaDuration, language))
        return false;
    t.packedLanguage = readBE16(language) & 0x7FFF;
    return true;
}

bool parseMvhd(MoovParseContext& c, std::uint64_t P) {
    Mp4File& f = *c.file;
    const std::uint8_t* after = nullptr;
    return headerTimes(c, P, 0, translate("mvhd 절단"), translate("mvhd v1 절단"), f.movieTimescale, f.movieDuration, after);
}

// The name of the last hdlr that has one (its bytes to the end of the box, trailing zero bytes
// removed), read for a track an edit keeps: the output names its track so. Only the bytes kept are
// read and held, counted against the ceiling for the run, as the name is held to its end: the zero
// bytes at its end are found first, from the end backwards.
bool readHandlerName(FileStream& stream, Mp4Track& t, std::string& error) {
    const PayloadPlace& place = t.handlerNamePlace;
    std::uint64_t kept = place.bytes;
    std::uint8_t block[4096];
    while (kept > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kept, sizeof block));
        if (!readAt(stream, place.at + kept - n, block, n)) {
            error = translate("moov 읽기 실패");
            return false;
        }
        std::size_t zeros = 0;
        while (zeros < n && block[n - 1 - zeros] == 0) ++zeros;
        kept -= zeros;
        if (zeros < n) break;
    }
    if (kept == 0) return true;
    if (kept > SIZE_MAX || !holdRecords(kept)) {
        error = nameCeilingMessage(t.trackID, kept);
        return false;
    }
    std::string name(static_cast<std::size_t>(kept), '\0');
    if (!readAt(stream, place.at, name.data(), name.size())) {
        releaseRecords(kept);
        error = translate("moov 읽기 실패");
        return false;
    }
    t.handlerName = std::move(name);
    return true;
}

}  // namespace

MoovBytes::MoovBytes(FileStream& stream, std::uint64_t at, std::uint64_t length)
    : stream_(stream), start_(at), length_(length) {}

const std::uint8_t* MoovBytes::at(std::uint64_t pos, std::size_t n) {
    static const std::uint8_t none = 0;
    if (n == 0) return &none;
    if (pos >= windowAt_ && pos - windowAt_ <= window_.size() && n <= window_.size() - (pos - windowAt_))
        return window_.data() + (pos - windowAt_);
    // A window of its own size from pos on (up to the end of moov), read in one go; the stream's
    // buffer serves the box headers that lie close together.
    const std::uint64_t bytes = std::min<std::uint64_t>(kMostAtOnce, length_ - pos);
    window_.resize(static_cast<std::size_t>(bytes));
    windowAt_ = pos;
    if (bytes > 0 && !readAt(stream_, start_ + pos, window_.data(), window_.size())) {
        window_.clear();
        return nullptr;
    }
    return window_.data();
}

std::string fourccToText(const std::uint8_t* bytes) {
    std::string text(4, '.');
    for (int i = 0; i < 4; ++i)
        if (bytes[i] >= 32 && bytes[i] <= 126) text[i] = static_cast<char>(bytes[i]);
    return text;
}

bool isKeptTrack(const Mp4Track& track) { return track.handler == "vide" || track.handler == "soun"; }

std::string decodeLanguageCode(std::uint16_t packed) {
    if (packed == 0) return "und";
    std::string code(3, ' ');
    code[0] = static_cast<char>(((packed >> 10) & 0x1F) + 0x60);
    code[1] = static_cast<char>(((packed >> 5) & 0x1F) + 0x60);
    code[2] = static_cast<char>((packed & 0x1F) + 0x60);
    return code;
}

bool parseMoovBoxes(MoovParseContext& c, std::uint64_t start, std::uint64_t end, int depth) {
    Mp4File& f = *c.file;
    if (depth > kMaxMoovDepth) return fail(f, translate("moov 안의 상자가 너무 깊게 겹쳐 있습니다(32단계 초과)"));
    const std::uint64_t length = c.moov->length();
    std::uint64_t p = start;
    while (end >= 8 && p <= end - 8) {
        const std::uint8_t* h = c.moov->at(p, 8);
        if (h == nullptr) return fail(f, translate("moov 읽기 실패"));
        std::uint64_t size = readBE32(h);
        std::string type = fourccToText(h + 4);
        std::uint64_t header = 8;
        if (size == 1) {
            if (p + 16 > length) return fail(f, translate("largesize 절단"));
            const std::uint8_t* large = c.moov->at(p + 8, 8);
            if (large == nullptr) return fail(f, translate("moov 읽기 실패"));
            size = readBE64(large);
            header = 16;
        } else if (size == 0) {
            size = end - p;
        }
        if (size < header || size > end - p) return fail(f, translateFormat("박스 크기 이상: %s", type.c_str()).c_str());
        const std::uint64_t P = p + header;
        const std::uint64_t B = p + size;
        if (type == "mvex") f.fragmented = true;
        if (type == "trak") {
            // A trak ends with no current track, also when a hostile file nests one in another:
            // the outer track's pointer may not survive the list growing.
            if (f.tracks.size() >= kMaxTracks) {
                const std::string limit = std::to_string(kMaxTracks);
                return fail(f, translateFormat("트랙이 너무 많습니다(%s개 초과)", limit.c_str()).c_str());
            }
            f.tracks.emplace_back();
            c.track = &f.tracks.back();
            if (!parseMoovBoxes(c, P, B, depth + 1)) return false;
            c.track = nullptr;
        } else if (isContainer(type)) {
            if (!parseMoovBoxes(c, P, B, depth + 1)) return false;
        } else if (type == "mvhd") {
            if (!parseMvhd(c, P)) return false;
        } else if (c.track != nullptr) {
            Mp4Track& t = *c.track;
            const TableBox table = tableBoxOf(type);
            if (type == "tkhd") {
                if (!parseTkhd(c, P)) return false;
            } else if (type == "elst") {
                if (!parseElst(c, P)) return false;
            } else if (type == "hdlr") {
                if (P + 12 <= length && t.handler.empty()) {
                    Fields w;
                    if (!fieldsAt(c, P, 12, w)) return false;
                    t.handler = fourccToText(w.d + 8);
                }
                if (P + 24 < B) t.handlerNamePlace = PayloadPlace{P + 24, B - (P + 24)};
            } else if (type == "mdhd") {
                if (!parseMdhd(c, P)) return false;
            } else if (table != TableBox::count) {
                // Only where the table lies is noted; its payload is read when the track's samples
                // are built, and never for a track an edit drops.
                t.tablePlaces[static_cast<int>(table)] = PayloadPlace{P, B - P};
                if (table == TableBox::ctts) t.hasCtts = B > P;
                if (table == TableBox::stss) t.hasStss = B > P;
                // The codec is the format of the first entry, when the box holds one: the bytes
                // after an empty box belong to the box that follows it.
                if (table == TableBox::stsd && P + 16 <= B) {
                    Fields w;
                    if (!fieldsAt(c, P, 16, w)) return false;
                    if (readBE32(w.d + 4) != 0) t.codec = fourccToText(w.d + 12);
                }
            }
        }
        p = B;
    }
    return true;
}

bool openMp4File(const std::string& path, Mp4File& file) {
    file.path = path;
    FileStream stream;
    if (!openFile(stream, path, false)) return fail(file, translate("파일을 열 수 없습니다"));
    file.fileBytes = static_cast<std::uint64_t>(stream.size);
    const std::uint64_t total = file.fileBytes;
    std::uint64_t moovAt = 0, moovBytes = 0;  // the payload of the last moov
    std::uint64_t p = 0;
    while (total >= 8 && p <= total - 8) {
        std::uint8_t h[16];
        if (!readAt(stream, p, h, 8)) return fail(file, translate("헤더 읽기 실패"));
        std::uint64_t size = readBE32(h);
        std::string type = fourccToText(h + 4);
        std::uint64_t header = 8;
        if (size == 1) {
            if (p + 16 > total || !readAt(stream, p + 8, h + 8, 8)) return fail(file, translate("largesize 절단"));
            size = readBE64(h + 8);
            header = 16;
        } else if (size == 0) {
            size = total - p;
        }
        if (size < header || size > total - p)
            return fail(file, translateFormat("박스 크기 이상(절단된 파일): %s", type.c_str()).c_str());
        std::uint64_t L = size - header;
        if ((type == "ftyp" || type == "moov") && !noteHeaderBox(file.headerRanges, p, p + size))
            return fail(file, translate("ftyp·moov 상자가 지나치게 많습니다(손상된 파일)"));
        if (type == "ftyp") {
            if (L < 8 || L > 4096) return fail(file, translate("ftyp 이상"));
            std::vector<std::uint8_t> payload(static_cast<std::size_t>(L));
            if (!readAt(stream, p + header, payload.data(), payload.size())) return fail(file, translate("ftyp 읽기 실패"));
            file.ftypPayload = std::move(payload);
            file.majorBrand = fourccToText(file.ftypPayload.data());
            for (std::size_t o = 8; o + 4 <= file.ftypPayload.size(); o += 4)
                file.compat.push_back(fourccToText(file.ftypPayload.data() + o));
        } else if (type == "moov") {
            if (L > 2147483648ULL) return fail(file, translate("moov 가 2GB 를 넘습니다"));
            // Parsed where it lies once the walk is done, so that a later moov takes its place.
            moovAt = p + header;
            moovBytes = L;
            file.hasMoov = true;
        } else if (type == "moof") {
            file.fragmented = true;
        }
        p += size;
    }
    if (!file.hasMoov) return fail(file, translate("moov(헤더)가 없습니다 — mp4 가 아니거나 내려받다 만 파일"));
    MoovBytes moov(stream, moovAt, moovBytes);
    MoovParseContext context;
    context.moov = &moov;
    context.file = &file;
    if (!parseMoovBoxes(context, 0, moovBytes, 0)) return false;
    if (file.movieTimescale == 0) return fail(file, translate("mvhd 없음/timescale 0"));
    // Positions found inside moov become positions in the file.
    for (Mp4Track& t : file.tracks) {
        for (PayloadPlace& place : t.tablePlaces) place.at += moovAt;
        t.handlerNamePlace.at += moovAt;
    }
    for (Mp4Track& t : file.tracks)
        if (isKeptTrack(t) && !readHandlerName(stream, t, file.error)) return false;
    return true;
}

bool readTablePayloads(const Mp4File& file, Mp4Track& track, std::string& error) {
    bool any = false;
    for (const PayloadPlace& place : track.tablePlaces) any = any || place.bytes > 0;
    if (!any) return true;
    FileStream stream;
    if (!openFile(stream, file.path, false)) {
        error = translate("파일을 열 수 없습니다");
        return false;
    }
    // What was read before a failure is let go: the track is refused and never read again.
    auto failWith = [&](const char* message) {
        error = message;
        releaseTablePayloads(track);
        if (track.tablePlaces[static_cast<int>(TableBox::stsd)].bytes > 0) releaseRecords(track.stsd.size());
        track.stsd.clear();
        track.stsd.shrink_to_fit();
        return false;
    };
    for (int i = 0; i < static_cast<int>(TableBox::count); ++i) {
        const PayloadPlace& place = track.tablePlaces[i];
        if (place.bytes == 0) continue;
        // The places lie inside moov, which was checked against the file's size when it was read.
        if (place.bytes > SIZE_MAX || !holdRecords(place.bytes))
            return failWith(tableCeilingMessage(kTableNames[i], place.bytes).c_str());
        std::vector<std::uint8_t>& payload = payloadOf(track, static_cast<TableBox>(i));
        payload.resize(static_cast<std::size_t>(place.bytes));
        if (!readAt(stream, place.at, payload.data(), payload.size())) return failWith(translate("moov 읽기 실패"));
    }
    return true;
}

void releaseTablePayloads(Mp4Track& track) {
    for (int i = 0; i < static_cast<int>(TableBox::count); ++i) {
        const TableBox box = static_cast<TableBox>(i);
        if (box == TableBox::stsd) continue;
        std::vector<std::uint8_t>& payload = payloadOf(track, box);
        // Only what was read from the file was counted.
        if (track.tablePlaces[i].bytes > 0) releaseRecords(payload.size());
        payload.clear();
        payload.shrink_to_fit();
    }
}
