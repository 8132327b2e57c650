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
// without data once connected.
RequestEnd runUpdateRequest(const std::string& path, long receiveTimeoutMs, const UpdateRequestHandlers& handlers);

// True for the update host itself and for "www." + the update host, compared byte for byte.
bool isUpdateHost(const std::string& host);
// True when `url` is https:// on the update host (any port in the address counts as given).
bool checkFinalUrlHost(const std::string& url);

// The signed manifest (/update/v1?t=<unix seconds>): true when a body of 1 to 65536 bytes arrived.
bool fetchUpdateManifest(std::string& body);

// "/dl/" + the key, every byte other than A-Z a-z 0-9 - . / _ written as %XX.
std::string installerRequestPath(const std::string& key);
