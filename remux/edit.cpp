#include "remux/edit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "remux/box_writer.h"
#include "remux/broken_link.h"
#include "remux/cut_safety.h"
#include "remux/joined_file.h"
#include "remux/media_time.h"
#include "remux/messages.h"
#include "remux/mp4_reader.h"
#include "remux/output_file.h"
#include "remux/record_budget.h"
#include "remux/segment_range.h"
#include "remux/segment_samples.h"
#include "remux/sample_tables.h"
#include "remux/sound_frames.h"
#include "remux/track_index.h"
#include "remux/track_placement.h"

namespace {

std::string decimal(std::uint64_t v) { return std::to_string(v); }

bool failWith(EditResult& result, std::string message) {
    result.ok = false;
    result.error = std::move(message);
    return false;
}

// Refusals before any input is opened.
bool refuseBeforeReading(const std::vector<CutSegment>& segments, const std::string& outPath,
                         const EditRequest& request, EditResult& result) {
    if (segments.empty()) return failWith(result, translate("조각이 없습니다"));
    for (const CutSegment& piece : segments)
        if (std::isnan(piece.startSec) || std::isnan(piece.endSec))
            return failWith(result, translate("시작이나 끝이 숫자가 아닙니다(NaN)"));
    if (request.planOnly) return true;
    for (const CutSegment& piece : segments)
        if (isSameFile(piece.path, outPath))
            return failWith(result, translate("출력이 입력과 같은 파일입니다 — 다른 이름으로 저장하십시오"));
    if (pathExists(outPath) && !request.overwrite)
        return failWith(result, translate("출력 파일이 이미 있습니다(덮어쓰기를 허락하지 않았습니다)"));
    return true;
}

// One input as its pieces use it, made once however many pieces name it.
struct Input {
    Mp4File file;
    std::vector<std::size_t> kept;                 // its kept tracks, in file order
    std::vector<TrackIndex> index;                 // beside `kept`
    std::vector<std::vector<std::uint8_t>> heads;  // beside `kept`: each one's firstFrameHead, read once
};

// Reads every distinct input once and refuses what cannot be joined losslessly.
bool readInput(const std::string& path, Input& input, EditResult& result) {
    Mp4File& file = input.file;
    if (!openMp4File(path, file)) return failWith(result, path + ": " + file.error);
    if (file.fragmented)
        return failWith(result, translateFormat("%s: fragmented mp4(moof)는 편집하지 않습니다", path.c_str()));
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
        Mp4Track& track = file.tracks[i];
        if (!isKeptTrack(track)) {
            result.dropped.push_back(path + ": " + noteDroppedTrack(track, i));
            continue;
        }
        const std::string id = decimal(track.trackID);
        if (!loadSampleTables(file, track))
            return failWith(result, translateFormat("%s: 트랙 %s %s", path.c_str(), id.c_str(), track.problem.c_str()));
        if (track.timescale == 0) return failWith(result, translateFormat("%s: 트랙 timescale 0", path.c_str()));
        input.heads.push_back(firstFrameHead(file, track));
        mendDamagedFrameDurations(track, input.heads.back());
        if (track.mediaEdits > 1) {
            const std::string edits = decimal(static_cast<std::uint64_t>(track.mediaEdits));
            return failWith(result, translateFormat("%s: 트랙 %s 편집 목록에 media 편집이 %s개 — 무손실로 보존할 수 없습니다",
                                                    path.c_str(), id.c_str(), edits.c_str()));
        }
        input.kept.push_back(i);
    }
    return true;
}

bool compatible(const std::string& path, const Input& pieceInput, const Input& leadInput, EditResult& result) {
    const Mp4File& piece = pieceInput.file;
    const Mp4File& lead = leadInput.file;
    const std::vector<std::size_t>& mine = pieceInput.kept;
    const std::vector<std::size_t>& theirs = leadInput.kept;
    if (mine.size() != theirs.size())
        return failWith(result, translateFormat("%s: 트랙 구성이 다릅니다(영상·소리 트랙 수 %s ≠ %s)", path.c_str(),
                                                decimal(mine.size()).c_str(), decimal(theirs.size()).c_str()));
    for (std::size_t k = 0; k < mine.size(); ++k) {
        const Mp4Track& a = piece.tracks[mine[k]];
        const Mp4Track& b = lead.tracks[theirs[k]];
        const std::string position = decimal(k + 1);
        if (a.handler != b.handler || a.stsd != b.stsd || a.timescale != b.timescale || a.width != b.width ||
            a.height != b.height) {
            return failWith(result, translateFormat("%s: 트랙 %s(%s)이 첫 파일과 호환되지 않습니다(코덱 설정·timescale·해상도가 같아야 무손실로 이어집니다)",
                                                    path.c_str(), position.c_str(), a.handler.c_str()));
        }
        if (a.hasCtts != b.hasCtts)
            return failWith(result, translateFormat("%s: 트랙 %s 표시 시각 표(ctts) 유무가 첫 파일과 다릅니다", path.c_str(),
                                                    position.c_str()));
        if (!std::equal(std::begin(a.matrix), std::end(a.matrix), std::begin(b.matrix)))
            return failWith(result, translateFormat("%s: 트랙 %s 회전(행렬)이 첫 파일과 다릅니다", path.c_str(), position.c_str()));
        if (a.packedLanguage != b.packedLanguage)
            return failWith(result, translateFormat("%s: 트랙 %s 언어가 첫 파일과 다릅니다", path.c_str(), position.c_str()));
    }
    return true;
}

// Every distinct path is parsed once; pieces naming it share the file and its samples.
struct Inputs {
    std::map<std::string, std::unique_ptr<Input>> byPath;
    std::vector<const Input*> ofPiece;  // the input of each piece, in piece order
};

bool readInputs(const std::vector<CutSegment>& segments, Inputs& inputs, EditResult& result) {
    for (const CutSegment& piece : segments) {
        auto it = inputs.byPath.find(piece.path);
        if (it == inputs.byPath.end()) {
            auto input = std::make_unique<Input>();
            if (!readInput(piece.path, *input, result)) return false;
            input->index.resize(input->kept.size());
            for (std::size_t k = 0; k < input->kept.size(); ++k) {
                const Mp4Track& track = input->file.tracks[input->kept[k]];
                if (!indexTrack(input->file, track, input->index[k]))
                    return failWith(result, translateFormat("%s: 트랙 %s %s", piece.path.c_str(), decimal(track.trackID).c_str(),
                                                            recordCeilingMessage().c_str()));
            }
            it = inputs.byPath.emplace(piece.path, std::move(input)).first;
        }
        inputs.ofPiece.push_back(it->second.get());
    }
    return true;
}

// The output timeline as the pieces are joined onto it.
struct Join {
    std::vector<OutTrack> out;      // one per kept track of the first input, in file order
    std::vector<TrackJoin> tracks;  // beside each output track
    std::size_t leadPosition = 0;   // the first picture track, else the first track
    std::uint32_t movieTimescale = 0;
    double sum = 0.0;               // seconds of output filled by earlier pieces
    double shown = 0.0;             // seconds of output its inputs show (PieceRange::shown), this piece's included
    std::uint64_t media = 0;        // bytes of media the inputs hold, every piece counted (SilenceBounds)
    std::uint64_t silentBytes = 0;  // what silence adds to the output so far, every track counted (SilenceBounds)
    std::uint64_t base = 0;         // the last chunk key used by earlier pieces
};

// Output tracks come from the first input; every piece must match it track by track.
bool planOutputTracks(const std::vector<CutSegment>& segments, const Inputs& inputs, Join& join, EditResult& result) {
    const Mp4File& leadFile = inputs.ofPiece[0]->file;
    const std::vector<std::size_t>& leadKept = inputs.ofPiece[0]->kept;
    if (leadKept.empty()) return failWith(result, translate("편집할 수 있는 영상·소리 트랙이 없습니다"));
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (!compatible(segments[i].path, *inputs.ofPiece[i], *inputs.ofPiece[0], result)) return false;
    for (std::size_t k = 0; k < leadKept.size(); ++k)
        if (leadFile.tracks[leadKept[k]].handler == "vide") {
            join.leadPosition = k;
            break;
        }
    join.movieTimescale = outputMovieTimescale(leadFile.movieTimescale);
    // A file's kept tracks are all decoded, so the bytes their samples take are what it holds.
    for (const Input* input : inputs.ofPiece) join.media += input->file.sampleBytes;
    join.out.resize(leadKept.size());
    join.tracks.resize(leadKept.size());
    for (std::size_t k = 0; k < leadKept.size(); ++k) {
        const Mp4Track& source = leadFile.tracks[leadKept[k]];
        join.out[k].source = &source;
        const std::vector<std::uint8_t>& head = inputs.ofPiece[0]->heads[k];
        join.tracks[k].frameLength = codedFrameLength(source, head);
        join.tracks[k].silence = silentSample(source, head);
    }
    return true;
}

// A piece after another shows every picture track from its start: a picture track whose keyframe
// is shown before the start has pictures there that only the first piece's edit list could keep
// from being shown (after a join they would take the place of the piece before, or push the
// track late); refused, naming the track.
bool startsWithItsPiece(const CutSegment& piece, const Mp4File& F, const std::vector<std::size_t>& kept,
                        const PieceRange& range, EditResult& result) {
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (!range.tracks[k].startsEarly) continue;
        const Mp4Track& T = F.tracks[kept[k]];
        const std::string id = decimal(T.trackID);
        const std::string start = secondsText(range.start);
        const std::string keyframe = secondsText(mediaTimeToSeconds(F, T, range.tracks[k].keyframePts));
        return failWith(result, translateFormat("%s: 영상 트랙 %s에는 조각의 시작(%s초)에 키프레임이 없어(바로 앞 키프레임 %s초) 다른 조각 뒤에 이어 붙일 수 없습니다 — 모든 영상 트랙에 키프레임이 있는 자리에서 자르십시오",
                                                piece.path.c_str(), id.c_str(), start.c_str(), keyframe.c_str()));
    }
    return true;
}

// Joins one piece onto the output: what it keeps, then track by track where that goes and the
// samples themselves. The lead track goes first: where its first sample goes fixes where the
// piece really starts on the output, and every other track is placed against that start, so no
// track drifts from the picture join by join.
bool joinPiece(Join& join, const CutSegment& piece, const Input& input, bool first, EditResult& result) {
    const Mp4File& F = input.file;
    const std::vector<std::size_t>& kept = input.kept;
    PieceRange range;
    std::string error;
    if (!findPieceRange(piece, F, kept, input.index, join.leadPosition, range, error)) return failWith(result, error);
    if (!first && !startsWithItsPiece(piece, F, kept, range, result)) return false;
    result.kept.push_back(KeptRange{range.start, range.end});
    join.shown += range.shown;

    std::uint64_t largestSecond = 0;
    double outputStart = join.sum;
    std::vector<std::size_t> order(1, join.leadPosition);
    for (std::size_t k = 0; k < join.out.size(); ++k)
        if (k != join.leadPosition) order.push_back(k);
    for (std::size_t k : order) {
        if (range.tracks[k].empty) continue;
        const bool isLead = k == join.leadPosition;
        const PieceTrack track{&F, &F.tracks[kept[k]], range.tracks[k], range.start, isLead};
        Placement placement;
        // A track's first samples set its edit list, in whichever piece they come: a camera that
        // starts late or ends early keeps its place as the pieces before it hold none of it.
        if (join.out[k].samples.empty()) {
            if (!placeFirstPiece(join.out[k], track, outputStart, join.movieTimescale, placement))
                return failWith(result, translate("내부 오류: 음수 표시 시각"));
        } else {
            if (!placeLaterPiece(join.out[k], join.tracks[k], track, outputStart,
                                 SilenceBounds{join.shown, join.media, join.silentBytes}, join.movieTimescale, placement,
                                 error))
                return failWith(result, error);
            join.silentBytes += placement.silentBytes;
            if (placement.empty) continue;
            if (isLead) outputStart = join.sum + static_cast<double>(placement.moved) / track.track->timescale;
        }
        const std::size_t records = join.out[k].samples.size();
        if (!gatherPieceSamples(join.out[k], join.tracks[k], track, placement, join.base, largestSecond, error))
            return failWith(result, error);
        if (!startJoinedPictures(join.out[k], records, error)) return failWith(result, error);
    }
    join.base += largestSecond + 1;
    join.sum = outputStart + range.length;
    return true;
}

}  // namespace

EditResult& remuxSegments(EditResult& result, const std::vector<CutSegment>& segments, const std::string& outPath,
                          const EditRequest& request) {
    if (!refuseBeforeReading(segments, outPath, request, result)) return result;
    const RecordRun records;
    Inputs inputs;
    if (!readInputs(segments, inputs, result)) return result;
    Join join;
    if (!planOutputTracks(segments, inputs, join, result)) return result;
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (!joinPiece(join, segments[i], *inputs.ofPiece[i], i == 0, result)) return result;
    writeJoinedFile(join.out, inputs.ofPiece[0]->file, join.sum, outPath, request, result);
    return result;
}
