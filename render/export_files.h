#pragma once
// The file side of an MP4 export: the export is written into a temporary file beside the target
// and moved into place only after the encoder finished, checking that the file the user agreed to
// overwrite is still the one there. Also the sweep of temporary files left by crashed runs, the
// target path from the typed name, and the proposed name and folder of the settings window.

#include <cstdint>
#include <filesystem>
#include <string>

struct EditorState;

// Which file a path names: device and inode (the inode split in halves).
struct FileIdentity {
  bool ok = false;
  uint32_t volumeSerial = 0;
  uint32_t indexHigh = 0;
  uint32_t indexLow = 0;
  // Kept whole as well: device numbers on Linux do not fit 32 bits.
  uint64_t device = 0;

  bool sameAs(const FileIdentity& other) const {
    return ok && other.ok && device == other.device && volumeSerial == other.volumeSerial &&
           indexHigh == other.indexHigh && indexLow == other.indexLow;
  }
};

FileIdentity fileIdentity(const std::filesystem::path& path);

// A fresh name in the target's folder: ".<pid>-<random letters>.kdexport.mp4". False only
// without an out path.
bool tempExportPath(const std::filesystem::path& target, std::filesystem::path* out);

// Commit results.
inline constexpr int kCommitMoved = 0;
inline constexpr int kCommitAppeared = 1;   // a file of that name appeared meanwhile
inline constexpr int kCommitDifferent = 2;  // the file there is not the one agreed to overwrite
inline constexpr int kCommitFailed = 3;
int commitTempExport(const std::filesystem::path& temp, const std::filesystem::path& target, bool targetExisted,
                     const FileIdentity& agreed);

// Deletes stale temporary exports in the folder: regular files of this user named exactly like a
// temporary export of another process (also in the longer form of earlier versions), last written
// at least an hour ago (or in the future). At most 32 per sweep. Returns how many went.
int sweepStaleTempExports(const std::filesystem::path& folder);

// The full target from the folder and the typed name: forbidden characters become "_", trailing
// blanks and dots go, ".mp4" is added unless present.
std::filesystem::path exportFileName(const std::filesystem::path& folder, const std::u16string& name);

// The name and folder the settings window proposes.
std::u16string proposedExportName(const EditorState& editor);
std::filesystem::path proposedExportFolder(const EditorState& editor);
