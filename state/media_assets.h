// The media library's entries: what kind of file a path names by its extension, and the one way a
// file becomes a library record (found again by its exact path, or probed and appended). Used by
// the import, the project loader, the microphone recording and the size optimiser.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "project/records.h"

struct EditorState;

// By the text after the last '.' of the whole path, lower-cased: png jpg jpeg bmp gif webp tif tiff.
bool isImageFile(const std::filesystem::path& path);
// mp3 wav m4a aac flac ogg wma opus aif aiff.
bool isAudioFile(const std::filesystem::path& path);

// The index of the record whose path is exactly this one, else a new record: a picture that
// decodes becomes a still picture (6000 s, 30 fps, no sound) with the size it is shown at and a
// small poster (the frames decode the whole picture when they show it), a sound file a sound-only
// record, any other file (and a picture that does not decode) gets the media probe and its first
// frame as poster, and its motion estimate is started in the background. A record is appended even
// when the probe fails; an empty path gives such a record.
// Places nothing and leaves the project clean.
int32_t addMediaAsset(EditorState& st, const std::filesystem::path& path);
// The same into another list than the library (a project being loaded, installed once whole);
// pictures are taken from the state's read-ahead.
int32_t addMediaAssetTo(const EditorState& st, std::vector<MediaRecord>& media, const std::filesystem::path& path);

// While it lives, the still pictures among `paths` are read on worker threads, so that the
// addMediaAsset calls that follow for them (in any order) find them read or wait only for their own.
class PicturesReadAhead {
 public:
  PicturesReadAhead(EditorState& st, const std::vector<std::filesystem::path>& paths);
  ~PicturesReadAhead();
  PicturesReadAhead(const PicturesReadAhead&) = delete;
  PicturesReadAhead& operator=(const PicturesReadAhead&) = delete;

 private:
  EditorState& st_;
};
