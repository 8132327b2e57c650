// The speech tool's download table, kept in this one place: for each file the server, its path,
// its exact size and its SHA-256 digest. The two models are the same on every system. No archive
// of the tool is published for Linux, so its row is a build setting (KD_SPEECH_TOOL_HOST, _PATH,
// _SIZE, _SHA256), empty by default; setup then offers to pick an installed whisper-cli instead.
#pragma once

#include <cstdint>
#include <string>

struct SpeechToolDownload {
  std::string host;    // reached over HTTPS
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

enum class SpeechDownload { ToolArchive, BaseModel, SmallModel };

SpeechToolDownload speechDownloadRow(SpeechDownload which);
// True when this build can download the tool itself (its row is set).
bool speechToolDownloadAvailable();

// Where a download is fetched from, and which authorities its certificate may come from.
struct DownloadEndpoint {
  std::string url;
  std::string caFile;           // empty: the system's authorities
  long receiveTimeoutSeconds;   // the longest pause in receiving
};
DownloadEndpoint downloadEndpointOf(const SpeechToolDownload& row);
