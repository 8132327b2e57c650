#include "remux/mp4_reader.h"

#include <cstring>
#include <vector>

#include "remux/messages.h"
#include "remux/output_file.h"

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

bool isContainer(const std::string& type) {
    return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" ||
           type == "edts" || type == "dinf" || type == "mvex" || type == "udta";
}

std::vector<std::uint8_t> payloadCopy(const MoovParseContext& c, std::size_t from, std::size_t to) {
    return std::vector<std::uint8_t>(c.data + from, c.data + to);
}

bool parseTkhd(MoovParseContext& c, std::size_t P) {
    Mp4File& f = *c.file;
    Mp4Track& t = *c.track;
    const std::uint8_t* d = c.data;
    if (P + 4 > c.length) return fail(f, translate("tkhd 절단"));
    t.tkhdFlags = readBE32(d + P) & 0xFFFFFF;
    std::size_t T;
    if (d[P] == 1) {
        if (P + 36 > c.length) return fail(f, translate("tkhd v1 절단"));
        t.trackID = readBE32(d + P + 20);
        T = P + 44;
    } else {
        if (P + 24 > c.length) return fail(f, translate("tkhd 절단"));
        t.trackID = readBE32(d + P + 12);
        T = P + 32;
    }
    if (T + 52 > c.length) return fail(f, translate("tkhd 꼬리 절단"));
    t.layer = readBE16(d + T);
    t.alternateGroup = readBE16(d + T + 2);
    t.volume = readBE16(d + T + 4);
    for (int i = 0; i < 9; ++i) t.matrix[i] = static_cast<std::int32_t>(readBE32(d + T + 8 + 4 * i));
    t.width = readBE32(d + T + 44);
    t.height = readBE32(d + T + 48);
    t.hasTkhd = true;
    return true;
}

bool parseElst(MoovParseContext& c, std::size_t P) {
    Mp4File& f = *c.file;
    Mp4Track& t = *c.track;
    const std::uint8_t* d = c.data;
    if (P + 8 > c.length) return fail(f, translate("elst 절단"));
    t.hasElst = true;
    bool v1 = d[P] == 1;
    std::uint32_t n = readBE32(d + P + 4);
    std::size_t entry = v1 ? 20 : 12;
    std::size_t at = P + 8;
    for (std::uint32_t i = 0; i < n; ++i, at += entry) {
        if (at + entry > c.length) return fail(f, v1 ? translate("elst v1 절단") : translate("elst 절단"));
        std::int64_t segment, mediaTime;
        if (v1) {
            std::uint64_t s = readBE64(d + at);
            segment = s > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(s);
            mediaTime = static_cast<std::int64_t>(readBE64(d + at + 8));
        } else {
            segment = readBE32(d + at);
            mediaTime = static_cast<std::int32_t>(readBE32(d + at + 4));
        }
        if (mediaTime < 0) {
            // Saturate: a hostile file must not overflow the running sum.
            if (t.editMediaTime < 0)
                t.emptyEditDuration = (segment > INT64_MAX - t.emptyEditDuration) ? INT64_MAX
                                                                                  : t.emptyEditDuration + segment;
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

bool parseMdhd(MoovParseContext& c, std::size_t P) {
    Mp4File& f = *c.file;
    Mp4Track& t = *c.track;
    const std::uint8_t* d = c.data;
    if (P + 4 > c.length) return fail(f, translate("mdhd 절단"));
    if (d[P] == 1) {
        if (P + 34 > c.length) return fail(f, translate("mdhd v1 절단"));
        t.timescale = readBE32(d + P + 20);
        t.mediaDuration = readBE64(d + P + 24);
        t.packedLanguage = readBE16(d + P + 32) & 0x7FFF;
    } else {
        if (P + 22 > c.length) return fail(f, translate("mdhd 절단"));
        t.timescale = readBE32(d + P + 12);
        t.mediaDuration = readBE32(d + P + 16);
        t.packedLanguage = readBE16(d + P + 20) & 0x7FFF;
    }
    return true;
}

}  // namespace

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

bool parseMoovBoxes(MoovParseContext& c, std::size_t start, std::size_t end, int depth) {
    Mp4File& f = *c.file;
    if (depth > kMaxMoovDepth) return fail(f, translate("moov 안의 상자가 너무 깊게 겹쳐 있습니다(32단계 초과)"));
    const std::uint8_t* d = c.data;
    std::size_t p = start;
    while (end >= 8 && p <= end - 8) {
        std::uint64_t size = readBE32(d + p);
        std::string type = fourccToText(d + p + 4);
        std::size_t header = 8;
        if (size == 1) {
            if (p + 16 > c.length) return fail(f, translate("largesize 절단"));
            size = readBE64(d + p + 8);
            header = 16;
        } else if (size == 0) {
            size = end - p;
        }
        if (size < header || size > end - p) return fail(f, translateFormat("박스 크기 이상: %s", type.c_str()).c_str());
        std::size_t P = p + header;
        std::size_t B = p + static_cast<std::size_t>(size);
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
            if (P + 4 > c.length) return fail(f, translate("mvhd 절단"));
            if (d[P] == 1) {
                if (P + 32 > c.length) return fail(f, translate("mvhd v1 절단"));
                f.movieTimescale = readBE32(d + P + 20);
                f.movieDuration = readBE64(d + P + 24);
            } else {
                if (P + 20 > c.length) return fail(f, translate("mvhd 절단"));
                f.movieTimescale = readBE32(d + P + 12);
                f.movieDuration = readBE32(d + P + 16);
            }
        } else if (c.track != nullptr) {
            Mp4Track& t = *c.track;
            if (type == "tkhd") {
                if (!parseTkhd(c, P)) return false;
            } else if (type == "elst") {
                if (!parseElst(c, P)) return false;
            } else if (type == "hdlr") {
                if (P + 12 <= c.length && t.handler.empty()) t.handler = fourccToText(d + P + 8);
                if (P + 24 < B) {
                    std::size_t nameEnd = B;
                    while (nameEnd > P + 24 && d[nameEnd - 1] == 0) --nameEnd;
                    t.handlerName.assign(reinterpret_cast<const char*>(d + P + 24), nameEnd - (P + 24));
                }
            } else if (type == "mdhd") {
                if (!parseMdhd(c, P)) return false;
            } else if (type == "stsd") {
                // The codec is the format of the first entry, when the box holds one: the bytes
                // after an empty box belong to the box that follows it.
                if (P + 16 <= B && readBE32(d + P + 4) != 0) t.codec = fourccToText(d + P + 12);
                t.stsd = payloadCopy(c, P, B);
            } else if (type == "stts") {
                t.stts = payloadCopy(c, P, B);
            } else if (type == "ctts") {
                t.ctts = payloadCopy(c, P, B);
            } else if (type == "stsc") {
                t.stsc = payloadCopy(c, P, B);
            } else if (type == "stsz") {
                t.stsz = payloadCopy(c, P, B);
            } else if (type == "stz2") {
                t.stz2 = payloadCopy(c, P, B);
            } else if (type == "stco") {
                t.stco = payloadCopy(c, P, B);
            } else if (type == "co64") {
                t.co64 = payloadCopy(c, P, B);
            } else if (type == "stss") {
                t.stss = payloadCopy(c, P, B);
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
    std::vector<std::uint8_t> moov;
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
            // The size was checked against the file, so this allocation is bounded by real bytes.
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(L));
            if (L > 0 && !readAt(stream, p + header, buffer.data(), buffer.size()))
                return fail(file, translate("moov 읽기 실패"));
            moov = std::move(buffer);
            file.hasMoov = true;
        } else if (type == "moof") {
            file.fragmented = true;
        }
        p += size;
    }
    stream.close();
    if (!file.hasMoov) return fail(file, translate("moov(헤더)가 없습니다 — mp4 가 아니거나 내려받다 만 파일"));
    MoovParseContext context;
    context.data = moov.data();
    context.length = moov.size();
    context.file = &file;
    if (!parseMoovBoxes(context, 0, moov.size(), 0)) return false;
    if (file.movieTimescale == 0) return fail(file, translate("mvhd 없음/timescale 0"));
    return true;
}
