/*
 * Builds the table row for a requested download and turns a row into the HTTPS address it is
 * fetched from. speechDownloadRow holds the data; speechToolDownloadAvailable asks it for the
 * tool's row, and downloadEndpointOf works on a row passed in. With KD_TEST_SETTINGS, environment
 * variables read on each call can replace a row or adjust the endpoint.
 */
#include "captions/speech_downloads.h"

#include <cstdlib>

#ifndef KD_SPEECH_TOOL_HOST
// The guard tests the host macro alone, so a build that sets the host must define the other three
// as well.
#define KD_SPEECH_TOOL_HOST ""
#define KD_SPEECH_TOOL_PATH ""
#define KD_SPEECH_TOOL_SIZE 0
#define KD_SPEECH_TOOL_SHA256 ""
#endif

namespace {

// The ggml models of whisper.cpp's model repository at a fixed revision.
constexpr const char* kModelHost = "huggingface.co";
// Keeps its slash at both ends, since host, folder and file name are joined without separators.
// The sizes and digests below belong to this revision and change with it.
constexpr const char* kModelFolder = "/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/";
constexpr long kReceiveTimeoutSeconds = 60;

#ifdef KD_TEST_SETTINGS
// Test builds only: "host|path|size|sha256" replaces a row, so the tests reach their local server.
bool testRow(const char* variable, SpeechToolDownload& row) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return false;
  std::string fields[4];
  int field = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    // Only the first three bars separate; a later one stays in the digest field. Missing fields
    // stay empty, and an empty size reads as 0.
    if (*p == '|' && field < 3) {
      ++field;
    } else {
      fields[field].push_back(*p);
    }
  }
  row = SpeechToolDownload{fields[0], fields[1], std::strtoull(fields[2].c_str(), nullptr, 10), fields[3]};
  return true;
}
#endif

}  // namespace

SpeechToolDownload speechDownloadRow(SpeechDownload which) {
  SpeechToolDownload row;
  switch (which) {
    case SpeechDownload::ToolArchive:
      row = {KD_SPEECH_TOOL_HOST, KD_SPEECH_TOOL_PATH, static_cast<std::uint64_t>(KD_SPEECH_TOOL_SIZE),
             KD_SPEECH_TOOL_SHA256};
      break;
    case SpeechDownload::BaseModel:
      row = {kModelHost, std::string(kModelFolder) + "ggml-base.bin", 147'951'465,
             "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe"};
      break;
    case SpeechDownload::SmallModel:
      row = {kModelHost, std::string(kModelFolder) + "ggml-small.bin", 487'601'967,
             "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b"};
      break;
  }
#ifdef KD_TEST_SETTINGS
  const char* variable = which == SpeechDownload::ToolArchive  ? "KD_TEST_SPEECH_TOOL"
                         : which == SpeechDownload::BaseModel ? "KD_TEST_SPEECH_BASE"
                                                               : "KD_TEST_SPEECH_SMALL";
  // An unset or empty variable leaves the built-in row as it was.
  testRow(variable, row);
#endif
  return row;
}

bool speechToolDownloadAvailable() {
  const SpeechToolDownload tool = speechDownloadRow(SpeechDownload::ToolArchive);
  return !tool.host.empty() && !tool.path.empty() && tool.size > 0 && tool.sha256.size() == 64;
}

DownloadEndpoint downloadEndpointOf(const SpeechToolDownload& row) {
  DownloadEndpoint endpoint{"https://" + row.host + row.path, "", kReceiveTimeoutSeconds};
#ifdef KD_TEST_SETTINGS
  if (const char* ca = std::getenv("KD_TEST_CA_FILE"); ca && *ca) endpoint.caFile = ca;
  if (const char* timeout = std::getenv("KD_TEST_RECEIVE_TIMEOUT"); timeout && *timeout)
    endpoint.receiveTimeoutSeconds = std::strtol(timeout, nullptr, 10);
#endif
  return endpoint;
}
