// One file of the speech tool's download table fetched over HTTPS into a local file and kept only
// with exactly the expected size and SHA-256 digest. Certificates and host names are always
// checked, redirects are followed only to https, the file is made only once the server answered
// 200, and every failure deletes what was written and explains itself in a translated text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "captions/speech_downloads.h"

// Called on the downloading thread after every written block and while waiting for data, with the
// bytes received so far, the expected size and the label; false stops the download.
using DownloadProgress = std::function<bool(std::uint64_t received, std::uint64_t total, const char16_t* label)>;

bool downloadVerified(const SpeechToolDownload& row, const std::filesystem::path& file,
                      const DownloadProgress& progress, const char16_t* label, std::u16string* error);
