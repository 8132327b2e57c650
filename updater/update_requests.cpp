/*
 * Runs HTTPS requests to the update host and reduces their many ways of ending to one RequestEnd.
 * While curl_easy_perform runs, its callbacks share a Transfer on the caller's stack: the first
 * one to see a final response has openResponse judge it, and body pieces reach the handlers only
 * after that. Flags set by the callbacks are read before libcurl's own result code, since they
 * hold the real reason for an early end. The manifest fetch is built on this and adds a size limit
 * and a message for a request that ran out of time.
 */
#include "updater/update_requests.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "updater/status_log.h"
#include "updater/updater_settings.h"

namespace {

constexpr long kConnectTimeoutMs = 12000;  // name resolution and connection, 6 s each
constexpr std::size_t kMaxManifestBytes = 65536;

// One request's state, reached by the callbacks through their user pointer. The handlers belong to
// the caller and must outlive the transfer.
struct Transfer {
  CURL* curl = nullptr;
  const UpdateRequestHandlers* handlers = nullptr;
  bool opened = false;
  bool refused = false;  // the response was looked at and refused
  bool stopped = false;  // a handler stopped the transfer
};

// The response may be read when its status is 200 and it came from the update host.
bool openResponse(Transfer& t) {
  // Set before the checks, so a response is judged once, whichever callback comes first, and a
  // refused one is not judged again.
  t.opened = true;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    t.refused = true;
    return false;
  }
  char* url = nullptr;
  curl_easy_getinfo(t.curl, CURLINFO_EFFECTIVE_URL, &url);
  // Looks at the address after all redirects, not at the one first asked for.
  if (!url || !checkFinalUrlHost(url)) {
    logUpdateStatus("bad-final-host");
    t.refused = true;
    return false;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (t.handlers->opened && !t.handlers->opened(length < 0 ? -1 : static_cast<std::int64_t>(length))) {
    t.stopped = true;
    return false;
  }
  return true;
}

// At the end of each header block: a response that will not be followed is judged at once, so a
// stall after the headers counts as a stall, not as a failed open. Redirects are judged by where
// they end, after the transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (t.opened || !(bytes == 2 && data[0] == '\r' && data[1] == '\n')) return bytes;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // Informational and redirect blocks are passed over, because another block normally follows. A
  // 3xx that is not followed is judged in onBody or after the transfer.
  if (status < 200 || (status >= 300 && status < 400)) return bytes;
  // A count other than the one received makes libcurl abort the transfer; the flags in Transfer
  // then say why.
  return openResponse(t) ? bytes : 0;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (!t.opened && !openResponse(t)) return 0;
  if (t.handlers->keepGoing && !t.handlers->keepGoing()) {
    t.stopped = true;
    return 0;
  }
  if (t.handlers->data && !t.handlers->data(data, bytes)) {
    t.stopped = true;
    return 0;
  }
  return bytes;
}

// libcurl also calls this while no data arrives, so a cancel takes effect during a stall; a result
// other than 0 aborts the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.handlers->keepGoing && !t.handlers->keepGoing()) {
    t.stopped = true;
    return 1;
  }
  return 0;
}

void initialiseCurlOnce() {
  // A local static is initialised once even when several threads arrive together; the others wait
  // until it is done.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

}  // namespace

bool isUpdateHost(const std::string& host) {
  const std::string updateHost = updaterSettings().host;
  // The empty test comes first, since without a configured host an empty name would count as
  // equal.
  return !updateHost.empty() && (host == updateHost || host == "www." + updateHost);
}

// libcurl's own parser splits the address, and scheme and host are compared whole, so the update
// host's name inside a path, a user name or a longer host does not pass. An address without a
// scheme fails to parse.
bool checkFinalUrlHost(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = false;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK)
    ok = std::string(scheme) == "https" && isUpdateHost(host);
  // The strings were allocated by libcurl; curl_free accepts null, so a failed lookup needs no
  // case of its own.
  curl_free(scheme);
  curl_free(host);
  return ok;
}

RequestEnd runUpdateRequest(const std::string& path, long receiveTimeoutMs, const UpdateRequestHandlers& handlers,
                            long wholeRequestMs) {
  initialiseCurlOnce();
  const UpdaterSettings settings = updaterSettings();
  if (settings.host.empty() || !platform::networkRequestAllowed("https://" + settings.host + path))
    return RequestEnd::OpenFailed;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return RequestEnd::OpenFailed;
  Transfer t;
  t.curl = curl.get();
  t.handlers = &handlers;
  const std::string url = "https://" + settings.host + path;
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  curl_slist* connectTo = nullptr;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "KordanePC-kdupd/1");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // This list covers the first address and the next one each redirect target, so no hop can fall
  // back to plain HTTP.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals for its time-outs, which would disturb a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  // A time without data: fewer than one byte a second over the whole receive time-out.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // libcurl takes whole seconds here and reads 0 as no limit, hence the floor: 6000 ms gives 6,
  // 500 ms gives 1.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, receiveTimeoutMs / 1000));
  if (wholeRequestMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, wholeRequestMs);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (!settings.connectTo.empty()) {
    // The empty host and port before the two colons match every connection. Only the place
    // connected to changes; the certificate is still checked against the host in the address.
    connectTo = curl_slist_append(nullptr, ("::" + settings.connectTo).c_str());
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectTo);
  }
  if (!settings.tlsCaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.tlsCaFile.c_str());

  const auto started = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(c);
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  // libcurl keeps pointers to these lists instead of copying them, so they may be freed only after
  // the transfer.
  curl_slist_free_all(headers);
  curl_slist_free_all(connectTo);

  // Asked before the result code, in which an abort by a callback would look like a read failure.
  if (t.refused) return RequestEnd::OpenFailed;
  if (t.stopped) return RequestEnd::Stopped;
  // libcurl ends both limits with the same code; the whole-request limit is the one whose time has
  // passed (its clock starts inside the call, after this one).
  if (code == CURLE_OPERATION_TIMEDOUT && wholeRequestMs > 0 && elapsedMs >= wholeRequestMs) return RequestEnd::TimedOut;
  // A body that ends early is an ended body: its length decides (a short download).
  if (code == CURLE_OK || (t.opened && code == CURLE_PARTIAL_FILE)) {
    // A 3xx without a Location header and without a body passes both callbacks unjudged; it is
    // refused here.
    if (!t.opened && !openResponse(t)) return t.stopped ? RequestEnd::Stopped : RequestEnd::OpenFailed;
    return RequestEnd::Completed;
  }
  if (!t.opened) return RequestEnd::OpenFailed;
  return code == CURLE_OPERATION_TIMEDOUT ? RequestEnd::Stalled : RequestEnd::ReadFailed;
}

bool fetchUpdateManifest(std::string& body, long deadlineMs, std::u16string* failure) {
  body.clear();
  if (failure) failure->clear();
  bool tooLong = false;
  UpdateRequestHandlers handlers;
  handlers.data = [&](const char* data, std::size_t size) {
    body.append(data, size);
    // 65536 bytes pass and 65537 stop the transfer. The piece is appended before the test, so the
    // body can exceed the limit by part of one piece.
    tooLong = body.size() > kMaxManifestBytes;
    return !tooLong;
  };
  // The time makes the address differ from second to second, so a cache on the way has no stored
  // answer for it.
  const std::string path = "/update/v1?t=" + std::to_string(static_cast<long long>(std::time(nullptr)));
  const RequestEnd end = runUpdateRequest(path, 6000, handlers, deadlineMs);
  if (end == RequestEnd::TimedOut) {
    if (failure)
      *failure = trFormat(u"업데이트 정보를 %d초 안에 다 받지 못해 확인을 그만두었습니다.",
                          static_cast<int>((deadlineMs + 999) / 1000));
    return false;
  }
  // A read error after some bytes leaves a shortened body, which the signature check refuses.
  const bool usable = end == RequestEnd::Completed || end == RequestEnd::ReadFailed || end == RequestEnd::Stalled;
  return usable && !tooLong && !body.empty();
}

std::string installerRequestPath(const std::string& key) {
  std::string path = "/dl/";
  // Unsigned, so a byte above 7F prints as two hex digits and not as a sign-extended number. The
  // key "cut/a b" becomes "/dl/cut/a%20b".
  for (unsigned char ch : key) {
    const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                       ch == '.' || ch == '/' || ch == '_';
    if (plain) {
      path.push_back(static_cast<char>(ch));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", ch);
      path += escaped;
    }
  }
  return path;
}
