/*
 * Runs one libcurl transfer on the calling thread and accepts the result only when transport, disk
 * sync, byte count and digest agree. downloadVerified fills a Transfer, and configure hands its
 * address to libcurl. While curl_easy_perform runs, onBody creates the file at the first block,
 * then writes, hashes and counts, and onTick keeps asking about cancelling. Both callbacks can
 * only stop the transfer by their return value, so they leave the reason in Transfer::stop. After
 * the transfer the file is closed before the outcome is judged, and stop is read before libcurl's
 * own result.
 */
#include "captions/verified_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/sha256.h"

namespace {

// A long because curl_easy_setopt is variadic and reads this option as a long; an int constant
// would be passed with the wrong type.
constexpr long kBlockBytes = 256 * 1024;
constexpr std::uint64_t kOverrunAllowance = 1024 * 1024;  // more than this beyond the size: broken
constexpr long kConnectTimeoutSeconds = 30;

// Why the transfer stopped before its natural end.
enum class Stop { None, Status, CreateFailed, HasherFailed, Broken, Cancelled };

// The state shared by downloadVerified and the two callbacks. The pointers are borrowed from
// downloadVerified's arguments and its curl handle, so they hold only during that call. A valid fd
// means that the target file was made by this transfer.
struct Transfer {
  CURL* curl = nullptr;
  const SpeechToolDownload* row = nullptr;
  std::filesystem::path file;
  platform::UniqueFd fd;
  Sha256Hasher hasher;
  std::uint64_t received = 0;
  const DownloadProgress* progress = nullptr;
  const char16_t* label = nullptr;
  Stop stop = Stop::None;
  long status = 0;
};

bool askProgress(Transfer& t) {
  // An empty callback means nobody wants to be asked, and the transfer goes on.
  if (*t.progress && !(*t.progress)(t.received, t.row->size, t.label)) {
    t.stop = Stop::Cancelled;
    return false;
  }
  return true;
}

// The file exists only once the server answered 200 with a body.
bool openTarget(Transfer& t) {
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
  if (t.status != 200) {
    t.stop = Stop::Status;
    return false;
  }
  std::error_code ec;
  // createExclusive makes a new file, so a leftover from an earlier attempt has to go first. The
  // removal's error is ignored because a file that stays in the way shows up as a failed creation.
  std::filesystem::remove(t.file, ec);
  t.fd = platform::createExclusive(t.file, 0644);
  if (!t.fd.valid()) {
    t.stop = Stop::CreateFailed;
    return false;
  }
  makeSha256Hasher(t.hasher);
  // The file already exists here, so this failure, unlike the two above, leaves something to
  // delete.
  if (t.hasher.hash == nullptr) {
    t.stop = Stop::HasherFailed;
    return false;
  }
  return true;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // The first block opens the target. Returning 0 for a block that has bytes makes libcurl end the
  // transfer with a write error.
  if (!t.fd.valid() && !openTarget(t)) return 0;
  if (!platform::writeAll(t.fd.fd, data, bytes) || !feedSha256Hasher(t.hasher, data, bytes)) {
    t.stop = Stop::Broken;
    return 0;
  }
  t.received += bytes;
  // Stops a server that sends without end instead of filling the disk. For an expected size of
  // 5,000,000 the transfer ends once more than 6,048,576 bytes have come; a smaller excess runs to
  // its end and is reported as a size mismatch.
  if (t.received > t.row->size + kOverrunAllowance) {
    t.stop = Stop::Broken;
    return 0;
  }
  return askProgress(t) ? bytes : 0;
}

// Lets a cancel through while no data flows (connecting, a server that pauses).
int onTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return askProgress(*static_cast<Transfer*>(user)) ? 0 : 1;
}

// The text for a transfer that libcurl ended before any file was made. Every libcurl code that the
// download can meet is listed here once; anything else counts as no answer.
const char16_t* transferErrorText(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION: return tr(u"요청을 만들 수 없습니다.");
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return tr(u"서버에 연결할 수 없습니다.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SEND_ERROR: return tr(u"요청을 보내지 못했습니다.");
    default: return tr(u"응답을 받지 못했습니다.");  // time-outs, receive errors, empty or broken answers
  }
}

std::u16string statusText(long status) {
  return trFormat(u"서버가 파일을 주지 않았습니다(코드 %u).", static_cast<unsigned>(status));
}

void curlOnce() {
  static std::once_flag once;
  // curl_global_init must run once for the process before any handle is used, and call_once also
  // makes simultaneous first downloads wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Each option is set only while all earlier ones succeeded, so one refused option, such as the
// https restriction, means that no request is sent.
bool configure(CURL* curl, const DownloadEndpoint& endpoint, Transfer& t) {
  bool ok = curl_easy_setopt(curl, CURLOPT_URL, endpoint.url.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (!endpoint.caFile.empty()) ok = ok && curl_easy_setopt(curl, CURLOPT_CAINFO, endpoint.caFile.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_USERAGENT, "KordaneCut/1.0") == CURLE_OK;
  // Keeps libcurl from using signals for its time-outs, which would not suit a program with
  // several threads.
  ok = ok && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds) == CURLE_OK;
  // The receive time-out limits a pause, not the whole download: below one byte a second for
  // that long ends the transfer.
  ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, endpoint.receiveTimeoutSeconds) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBlockBytes) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK;
  // libcurl copies the strings given above but keeps only this address, so the Transfer must stay
  // in place until the transfer is over.
  ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTick) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t) == CURLE_OK;
  // Progress reports are off by default in libcurl; without this line onTick would not be called.
  ok = ok && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  return ok;
}

}  // namespace

bool downloadVerified(const SpeechToolDownload& row, const std::filesystem::path& file,
                      const DownloadProgress& progress, const char16_t* label, std::u16string* error) {
  auto fail = [error](const std::u16string& text) {
    if (error) *error = text;
    return false;
  };
  const DownloadEndpoint endpoint = downloadEndpointOf(row);
  if (!platform::networkRequestAllowed(endpoint.url)) return fail(tr(u"인터넷을 열 수 없습니다."));
  curlOnce();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail(tr(u"인터넷을 열 수 없습니다."));
  Transfer t;
  t.curl = curl.get();
  t.row = &row;
  t.file = file;
  t.progress = &progress;
  t.label = label;
  if (!configure(curl.get(), endpoint, t)) return fail(tr(u"요청을 만들 수 없습니다."));

  const CURLcode result = curl_easy_perform(curl.get());
  // Remembered before the descriptor is released, because failDeleting must still know whether
  // there is a file to remove.
  const bool made = t.fd.valid();
  // The sync needs the open descriptor, so it comes before the close on the next line; its result
  // is judged further down.
  const bool synced = made && platform::fsyncFd(t.fd.fd);
  t.fd = platform::UniqueFd();
  const std::string digest = t.hasher.hash != nullptr ? finishSha256HasherHex(t.hasher) : std::string();
  closeSha256Hasher(t.hasher);
  auto failDeleting = [&](const std::u16string& text) {
    if (made) ::unlink(file.c_str());
    return fail(text);
  };

  // A stop set by a callback also makes libcurl return an error. Looking at the reason first gives
  // the user the real cause, such as a cancel, instead of a general transfer error.
  switch (t.stop) {
    case Stop::Status: return fail(statusText(t.status));
    case Stop::CreateFailed: return fail(tr(u"받을 파일을 만들 수 없습니다."));
    case Stop::HasherFailed: return failDeleting(tr(u"검증기를 열 수 없습니다."));
    case Stop::Cancelled: return failDeleting(tr(u"취소했습니다."));
    case Stop::Broken: return failDeleting(tr(u"받는 중 끊겼습니다."));
    case Stop::None: break;
  }
  if (result != CURLE_OK) {
    if (made) return failDeleting(tr(u"받는 중 끊겼습니다."));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // A redirect that is not followed (to plain http) leaves its own answer standing.
    if (status >= 300 && status < 400) return fail(statusText(status));
    return fail(transferErrorText(result));
  }
  if (!made) {
    // The server answered without a body: no file, and the status or the size tells why.
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return fail(statusText(status));
  } else if (!synced) {
    return failDeleting(tr(u"받는 중 끊겼습니다."));
  }
  // Also catches a 200 answer without a body: nothing was received, no file was made, and
  // failDeleting then has nothing to delete.
  if (t.received != row.size) {
    return failDeleting(trFormat(u"받은 크기가 다릅니다(%llu ≠ %llu). 설치하지 않았습니다.",
                                 static_cast<unsigned long long>(t.received),
                                 static_cast<unsigned long long>(row.size)));
  }
  // The digest is compared as text, so the table must spell it exactly as finishSha256HasherHex
  // does, letter case included.
  if (digest.size() != row.sha256.size() || digest != row.sha256)
    return failDeleting(tr(u"받은 파일의 검증값이 다릅니다. 안전하지 않아 설치하지 않았습니다."));
  return true;
}
