// Owning handles for libcurl objects, and the once-per-process library initialisation.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace dr::net {

struct CurlEasyFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiFree {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlURLFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiFree>;
using CurlURL = std::unique_ptr<CURLU, CurlURLFree>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// Initialises libcurl on first call (thread-safe); false when the library could not start.
inline bool ensureCurlInitialized() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace dr::net
