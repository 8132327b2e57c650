/*
 * Converts between seconds of a file's presentation and a track's media ticks, where the leading
 * empty edit counts in movie timescale units and the media start in track ticks.
 */
#include "remux/media_time.h"

#include <cmath>
#include <cstdio>
#include <limits>

std::int64_t nearestTicks(double value) {
    if (std::isnan(value)) return 0;
    double r = std::nearbyint(value);  // the default rounding mode rounds halves to even
    // As a double this literal is 2^63, so >= also catches 2^63 itself, whose cast to int64 would
    // be undefined.
    if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::int64_t secondsToMediaTicks(const Mp4File& file, const Mp4Track& track, double seconds) {
    const double empty = file.movieTimescale ? static_cast<double>(track.emptyEditDuration) / file.movieTimescale : 0.0;
    // With timescale 90000, an empty edit of 500 at movie timescale 1000 and a media start of
    // 3000, second 2.5 gives 2.0 * 90000 + 3000 = 183000.
    std::int64_t ticks = nearestTicks(static_cast<double>(track.timescale) * (seconds - empty));
    std::int64_t base = track.editMediaTime > 0 ? track.editMediaTime : 0;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(ticks, base, &sum)) return ticks > 0 ? std::numeric_limits<std::int64_t>::max()
                                                                   : std::numeric_limits<std::int64_t>::min();
    return sum;
}

double shownEndSeconds(const Mp4File& file, const Mp4Track& track) {
    if (file.movieTimescale == 0 || track.timescale == 0) return std::numeric_limits<double>::infinity();
    if (track.editMediaTime >= 0 && track.editSegment > 0)
        return (static_cast<double>(track.emptyEditDuration) + static_cast<double>(track.editSegment)) / file.movieTimescale;
    // A first media edit of zero length also ends up here: the media duration, less the skipped
    // start, then sets the end.
    if (track.mediaDuration == 0) return std::numeric_limits<double>::infinity();
    const double empty = static_cast<double>(track.emptyEditDuration) / file.movieTimescale;
    const double base = track.editMediaTime > 0 ? static_cast<double>(track.editMediaTime) : 0.0;
    return (static_cast<double>(track.mediaDuration) - base) / track.timescale + empty;
}

std::string secondsText(double seconds) {
    char buf[512];  // "%f" of the largest double needs 317 bytes
    std::snprintf(buf, sizeof buf, "%f", seconds);
    return buf;
}
