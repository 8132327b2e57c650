// Every network access of the updater: one HTTPS GET to the update host through libcurl, with the
// user agent "KordanePC-kdupd/1", "Cache-Control: no-cache", the system's proxy settings,
// certificate and host checks always on, and redirects followed only to HTTPS. A response counts
// only with status 200 and a final address on the update host (or its www form); one that ended
// elsewhere is logged as "bad-final-host" and refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class RequestEnd {
  Completed,   // the whole body arrived
  OpenFailed,  // no usable response: connection, TLS, status other than 200 or another final host
  Stopped,     // a handler asked to stop
  Stalled,     // no data for the receive time-out
  ReadFailed,  // the transfer broke after the response began
  TimedOut,    // the whole-request time limit passed first
};

struct UpdateRequestHandlers {
  // Called once the response may be read, with its Content-Length (-1 when none came); false stops.
  std::function<bool(std::int64_t announcedLength)> opened;
  // Each piece of the body; false stops.
  std::function<bool(const char* data, std::size_t size)> data;
  // Asked between pieces and while waiting; false stops (the user's cancel).
  std::function<bool()> keepGoing;
};

// GETs `path` (which begins with "/") from the update host. `receiveTimeoutMs` bounds a time
// without data once connected; `wholeRequestMs`, when above 0, the whole request from its start
// (a server that keeps sending a trickle is never without data).
RequestEnd runUpdateRequest(const std::string& path, long receiveTimeoutMs, const UpdateRequestHandlers& handlers,
                            long wholeRequestMs = 0);

// True for the update host itself and for "www." + the update host, compared byte for byte.
bool isUpdateHost(const std::string& host);
// True when `url` is https:// on the update host (any port in the address counts as given).
bool checkFinalUrlHost(const std::string& url);

// The manifest's whole-request time limit: the largest manifest (64 KiB) at a slow line's speed
// (4 KiB a second, 32 kbit/s) takes 16 s; 4 s more for the connection and the handshake.
inline constexpr long kManifestDeadlineMs = 20000;

// The signed manifest (/update/v1?t=<unix seconds>): true when a body of 1 to 65536 bytes arrived
// within `deadlineMs`. A request that ran out of time stores its translated message in `failure`
// (when given); other failures leave it empty.
bool fetchUpdateManifest(std::string& body, long deadlineMs = kManifestDeadlineMs, std::u16string* failure = nullptr);

// "/dl/" + the key, every byte other than A-Z a-z 0-9 - . / _ written as %XX.
std::string installerRequestPath(const std::string& key);
