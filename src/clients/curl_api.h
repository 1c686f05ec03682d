#pragma once

#include <curl/curl.h>

#include "util/error.h"

namespace tuvo::clients {

// Every libcurl function the program calls; each entry names one function.
// clang-format off
#define TUVO_CURL_FUNCTIONS(X) \
  X(curl_global_init) \
  X(curl_easy_init) \
  X(curl_easy_cleanup) \
  X(curl_easy_setopt) \
  X(curl_easy_getinfo) \
  X(curl_easy_strerror) \
  X(curl_multi_init) \
  X(curl_multi_cleanup) \
  X(curl_multi_add_handle) \
  X(curl_multi_remove_handle) \
  X(curl_multi_perform) \
  X(curl_multi_poll) \
  X(curl_multi_info_read) \
  X(curl_multi_strerror) \
  X(curl_slist_append) \
  X(curl_slist_free_all) \
  X(curl_url) \
  X(curl_url_cleanup) \
  X(curl_url_set) \
  X(curl_url_get) \
  X(curl_url_strerror) \
  X(curl_free)
// clang-format on

// libcurl's entry points, resolved from the shared library at run time. Each
// member has the type of the function declared in <curl/curl.h>, so calls are
// checked by the compiler as if libcurl were linked.
struct CurlApi {
#define TUVO_CURL_MEMBER(name) decltype(&::name) name = nullptr;
  TUVO_CURL_FUNCTIONS(TUVO_CURL_MEMBER)
#undef TUVO_CURL_MEMBER
};

// The file name under which libcurl is loaded.
inline constexpr const char* kCurlLibrary = "libcurl.so.4";

// Loads the shared library file (a name searched like the dynamic linker does,
// or a path) and resolves every entry point; the error reads "loading libcurl: "
// and the loader's message. A loaded library stays loaded for the process's life.
util::Result<CurlApi> OpenCurlApi(const char* file);

// libcurl's entry points, loaded from kCurlLibrary on the first call; later calls
// return the first outcome.
util::Result<const CurlApi*> Curl();

// libcurl's entry points once Curl() has loaded them and the library's
// process-wide set-up (curl_global_init) has run, both on the first call; later
// calls return the first outcome. Every caller of libcurl starts here.
util::Result<const CurlApi*> InitLibrary();

}  // namespace tuvo::clients
