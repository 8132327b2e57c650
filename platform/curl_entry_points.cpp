// The libcurl functions the updater and the speech-tool download call, defined here and forwarded
// to libcurl, which is opened only when the first of them runs (platform/lazy_library.h): starting
// the program does not load libcurl and the thirty libraries behind it. A call to a function missing
// here fails to link.
#define CURL_DISABLE_TYPECHECK  // the entries below define the functions the checking macros wrap
#include <curl/curl.h>

#include <cstdarg>

#include "platform/curl_library.h"
#include "platform/lazy_library.h"

namespace {

// The library name libcurl has kept since its version 7.16.
constexpr const char* kCurl = "libcurl.so.4";

}  // namespace

KD_ENTRY void curl_easy_cleanup(CURL *curl) { return KD_LAZY_FORWARD(kCurl, curl_easy_cleanup)(curl); }
KD_ENTRY CURL *curl_easy_init(void) { return KD_LAZY_FORWARD(kCurl, curl_easy_init)(); }
KD_ENTRY CURLcode curl_easy_perform(CURL *curl) { return KD_LAZY_FORWARD(kCurl, curl_easy_perform)(curl); }
KD_ENTRY void curl_free(void *p) { return KD_LAZY_FORWARD(kCurl, curl_free)(p); }
KD_ENTRY CURLcode curl_global_init(long flags) { return KD_LAZY_FORWARD(kCurl, curl_global_init)(flags); }
KD_ENTRY struct curl_slist *curl_slist_append(struct curl_slist *list, const char *data) { return KD_LAZY_FORWARD(kCurl, curl_slist_append)(list, data); }
KD_ENTRY void curl_slist_free_all(struct curl_slist *list) { return KD_LAZY_FORWARD(kCurl, curl_slist_free_all)(list); }
KD_ENTRY CURLU *curl_url(void) { return KD_LAZY_FORWARD(kCurl, curl_url)(); }
KD_ENTRY void curl_url_cleanup(CURLU *handle) { return KD_LAZY_FORWARD(kCurl, curl_url_cleanup)(handle); }
KD_ENTRY CURLUcode curl_url_get(CURLU *handle, CURLUPart what, char **part, unsigned int flags) { return KD_LAZY_FORWARD(kCurl, curl_url_get)(handle, what, part, flags); }
KD_ENTRY CURLUcode curl_url_set(CURLU *handle, CURLUPart what, const char *part, unsigned int flags) { return KD_LAZY_FORWARD(kCurl, curl_url_set)(handle, what, part, flags); }

// The value after the option is read with the type libcurl reads it with, which the option's
// number tells.
KD_ENTRY CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...) {
  const auto forward = KD_LAZY_FORWARD(kCurl, curl_easy_setopt);
  va_list values;
  va_start(values, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = forward(curl, option, va_arg(values, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = forward(curl, option, va_arg(values, void *));
  } else if (option < CURLOPTTYPE_OFF_T) {
    result = forward(curl, option, va_arg(values, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = forward(curl, option, va_arg(values, curl_off_t));
  } else {
    result = forward(curl, option, va_arg(values, void *));
  }
  va_end(values);
  return result;
}

// Every information item is written through a pointer.
KD_ENTRY CURLcode curl_easy_getinfo(CURL *curl, CURLINFO info, ...) {
  va_list values;
  va_start(values, info);
  void *out = va_arg(values, void *);
  va_end(values);
  return KD_LAZY_FORWARD(kCurl, curl_easy_getinfo)(curl, info, out);
}

std::string missingDownloadLibrary() { return platform::firstMissingLibrary({kCurl}); }
