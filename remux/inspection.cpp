#include "remux/inspection.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "remux/cut_safety.h"
#include "remux/edit.h"
#include "remux/messages.h"
#include "remux/mp4_reader.h"
#include "remux/record_budget.h"
#include "remux/sample_tables.h"

namespace {

void describeRotation(const Mp4Track& track, TrackInfo& info) {
    const std::int32_t a = track.matrix[0], b = track.matrix[1], c = track.matrix[3], d = track.matrix[4];
    const std::int32_t one = 0x10000;
    if (a == one && b == 0 && c == 0 && d == one) info.rotation = 0;
    else if (a == 0 && b == one && c == -one && d == 0) info.rotation = 90;
    else if (a == -one && b == 0 && c == 0 && d == -one) info.rotation = 180;
    else if (a == 0 && b == -one && c == one && d == 0) info.rotation = 270;
    else {
        info.rotation = 0;
        info.matrixOther = true;
    }
}

double presentationSeconds(const Mp4File& f, const Mp4Track& t, const SampleEntry& s) {
    return mediaTimeToSeconds(f, t, s.dts + s.ctsOffset);
}

// What the file's own headers and tables say, its records let go at the end.
InspectReport describeFile(const std::string& path) {
    InspectReport report;
    const RecordRun records;
    Mp4File file;
    if (!openMp4File(path, file)) {
        report.error = file.error;
        return report;
    }
    report.ok = true;
    report.majorBrand = file.majorBrand;
    report.compat = file.compat;
    report.fragmented = file.fragmented;
    report.fileBytes = file.fileBytes;
    report.durationSec = static_cast<double>(file.movieDuration) / file.movieTimescale;
    if (file.fragmented) report.whyNot.push_back(translate("fragmented mp4(moof)는 편집하지 않습니다"));
    if (file.tracks.empty()) report.whyNot.push_back(translate("트랙이 없습니다"));

    std::vector<bool> loaded(file.tracks.size(), false);
    const Mp4Track* lead = nullptr;
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
        Mp4Track& track = file.tracks[i];
        TrackInfo info;
        info.trackID = track.trackID;
        info.handler = track.handler;
        info.codec = track.codec;
        info.timescale = track.timescale;
        info.durationSec = track.timescale ? static_cast<double>(track.mediaDuration) / track.timescale : 0.0;
        info.hasCtts = track.hasCtts;
        info.width = track.width >> 16;
        info.height = track.height >> 16;
        info.language = decodeLanguageCode(track.packedLanguage);
        info.hasElst = track.hasElst;
        info.mediaEdits = track.mediaEdits;
        describeRotation(track, info);
        const std::string id = std::to_string(track.trackID);
        const bool keptKind = isKeptTrack(track);
        if (keptKind && track.mediaEdits > 1) {
            std::string edits = std::to_string(track.mediaEdits);
            report.whyNot.push_back(translateFormat(
                "트랙 %s: 편집 목록(elst)에 media 편집이 %s개 — 무손실로 보존할 수 없습니다", id.c_str(), edits.c_str()));
        }
        info.elstMediaTimeSec = track.editMediaTime < 0 ? -1.0
                                : track.timescale     ? static_cast<double>(track.editMediaTime) / track.timescale
                                                      : 0.0;
        info.elstEmptySec = static_cast<double>(track.emptyEditDuration) / file.movieTimescale;
        if (!keptKind) {
            info.kept = false;
            report.dropped.push_back(noteDroppedTrack(track, i));
        } else {
            info.kept = true;
            if (loadSampleTables(file, track)) {
                info.samples = track.samples.size();
                if (!track.hasStss) {
                    info.allSync = true;
                    info.syncSamples = 0;
                } else {
                    info.allSync = false;
                    info.syncSamples = 0;
                    for (const SampleRun& run : track.samples.runs()) info.syncSamples += run.sync ? run.count : 0;
                }
                loaded[i] = true;
                if (lead == nullptr && track.handler == "vide") lead = &track;
            } else {
                report.whyNot.push_back(translateFormat("트랙 %s(%s): %s", id.c_str(), track.handler.c_str(),
                                                        track.problem.c_str()));
                info.kept = false;
            }
            if (track.timescale == 0) report.whyNot.push_back(translateFormat("트랙 %s timescale 0", id.c_str()));
        }
        report.tracks.push_back(std::move(info));
    }
    const bool anyLoaded = std::find(loaded.begin(), loaded.end(), true) != loaded.end();
    if (!file.tracks.empty() && !anyLoaded)
        report.whyNot.push_back(translate("편집할 수 있는 영상·소리 트랙이 없습니다"));

    // Tracks whose samples can be timed: decoded without a problem and with a usable timescale.
    auto usable = [&](std::size_t i) {
        const Mp4Track& t = file.tracks[i];
        return loaded[i] && t.problem.empty() && t.timescale != 0;
    };
    if (lead == nullptr) {
        for (std::size_t i = 0; i < file.tracks.size(); ++i)
            if (usable(i)) {
                lead = &file.tracks[i];
                break;
            }
    }
    // A lead with timescale 0 has no defined presentation times: it lists no keyframes.
    if (lead != nullptr && lead->timescale != 0) {
        // A run of plain PCM could start a piece at any of its samples; listing them all would make
        // the line as long as the file, so the list names where each run starts. The list is what
        // the command answers, made once its records are held: eight bytes for each run of the
        // lead, whose records took seven times that from the ceiling, so it is not counted against
        // the ceiling. Counted, it made a file that trim and concat read "not editable".
        const std::vector<SampleRun>& runs = lead->samples.runs();
        report.keyframesSec.reserve(
            1 + static_cast<std::size_t>(std::count_if(runs.begin(), runs.end(), [](const SampleRun& s) { return s.cutSafe; })));
        bool skipped = false;
        for (const SampleRun& s : runs) {
            if (!s.cutSafe) continue;
            double sec = presentationSeconds(file, *lead, s);
            if (!(sec >= 0)) skipped = true;  // negative or not a number
            else report.keyframesSec.push_back(sec);
        }
        std::sort(report.keyframesSec.begin(), report.keyframesSec.end());
        if (!lead->samples.empty() && lead->samples.runs().front().cutSafe) {
            if (report.keyframesSec.empty() || skipped) report.keyframesSec.insert(report.keyframesSec.begin(), 0.0);
            double m = report.keyframesSec.front();
            // Times rise within a run: the earliest is at a run's first sample.
            for (const SampleRun& s : lead->samples.runs()) m = std::min(m, presentationSeconds(file, *lead, s));
            for (std::size_t i = 0; i < file.tracks.size(); ++i)
                if (usable(i) && !file.tracks[i].samples.empty())
                    m = std::min(m, presentationSeconds(file, file.tracks[i], file.tracks[i].samples.front()));
            report.keyframesSec.front() = (m < 0 || std::isnan(m)) ? 0.0 : m;
        }
        if (lead->handler == "vide" && !lead->samples.empty()) {
            const SampleEntry last = lead->samples.back();
            double end = mediaTimeToSeconds(file, *lead, last.dts + std::int64_t(last.duration) + last.ctsOffset);
            if (end > report.durationSec) report.durationSec = end;
        }
    }
    report.editable = report.whyNot.empty();
    return report;
}

}  // namespace

InspectReport inspectFile(const std::string& path) {
    // A file its own tables find editable is editable when a trim of all of it plans: that reaches
    // what the tables alone do not show (a picture track with no keyframe to cut at beside the
    // lead, a duration players misread, what the output's records and moov take of the ceiling),
    // so inspect gives the answer trim and concat would. The plan goes first and lets go of its
    // records before the description is made: the run never holds the plan beside the list of
    // keyframes (one for every sound frame of a file of sound alone).
    EditRequest plan;
    plan.planOnly = true;
    EditResult whole;
    remuxSegments(whole, {CutSegment{path, 0.0, -1.0}}, std::string(), plan);
    InspectReport report = describeFile(path);
    if (report.editable && !whole.ok) {
        report.editable = false;
        report.whyNot.push_back(whole.error);
    }
    return report;
}
