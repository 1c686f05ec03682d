#pragma once

// libcurl's entry points, loaded at run time (or, in the static program, linked)
// and called with the types of <curl/curl.h>, and owning handles for its objects.
#include <curl/curl.h>

#include <memory>

#include "util/error.h"

namespace tuvo::clients::http {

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
  X(curl_free) \
  X(curl_getdate) \
  X(curl_version_info)
// clang-format on

// The oldest libcurl the program runs with, as curl_version_info's version_num
// gives it: CURLOPT_PREREQFUNCTION and curl_url_strerror came in 7.80.0.
inline constexpr unsigned kOldestCurl = 0x075000;

// The first libcurl that takes the protocols a transfer may use by name
// (CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR); older ones take a bit mask.
inline constexpr unsigned kFirstCurlWithProtocolNames = 0x075500;

// How a transfer is limited to https on the loaded libcurl.
enum class ProtocolOptions {
  kByName,     // CURLOPT_PROTOCOLS_STR and CURLOPT_REDIR_PROTOCOLS_STR
  kByBitMask,  // CURLOPT_PROTOCOLS and CURLOPT_REDIR_PROTOCOLS, before 7.85.0
};

// libcurl's entry points, resolved from the shared library at run time (the
// linked functions in the static program). Each member has the type of the
// function declared in <curl/curl.h>, so calls are checked by the compiler as
// if libcurl were linked.
struct CurlApi {
#define TUVO_CURL_MEMBER(name) decltype(&::name) name = nullptr;
  TUVO_CURL_FUNCTIONS(TUVO_CURL_MEMBER)
#undef TUVO_CURL_MEMBER
  // Chosen from the library's version when it is loaded.
  ProtocolOptions protocol_options = ProtocolOptions::kByName;
};

// Frees a libcurl object through the entry point Free of curl, so that a
// std::unique_ptr owns it (see CurlHandle).
template <auto Free>
struct CurlDeleter {
  const CurlApi* curl = nullptr;
  // Frees object.
  template <typename Object>
  void operator()(Object* object) const {
    // A cleanup that reports a result (curl_multi_cleanup) leaves nothing to
    // undo when it fails: the object is gone either way.
    static_cast<void>((curl->*Free)(object));
  }
};

// A libcurl object of type Object, owned, and freed by curl's entry point Free.
template <typename Object, auto Free>
using CurlHandle = std::unique_ptr<Object, CurlDeleter<Free>>;

// What the loader is told about a library beyond what the library reports, so
// that tests can run the paths of an older libcurl on the one installed.
struct CurlAssumptions {
  bool protocol_names_missing = false;  // as if CURLOPT_PROTOCOLS_STR were unknown
};

#ifdef TUVO_STATIC
// The entry points of the libcurl linked into the program, its version checked
// against kOldestCurl as a loaded library's is; the error reads "loading
// libcurl: the linked libcurl is version ", the version found and the one needed.
util::Result<CurlApi> LinkedCurlApi(CurlAssumptions assumptions = {});
#else
// The file name under which libcurl is loaded.
inline constexpr const char* kCurlLibrary = "libcurl.so.4";

// Loads the shared library file (a name searched like the dynamic linker does,
// or a path), checks its version against kOldestCurl and resolves every entry
// point; the error reads "loading libcurl: " and the loader's message, or the
// version found and the one needed. A loaded library stays loaded for the
// process's life.
util::Result<CurlApi> OpenCurlApi(const char* file, CurlAssumptions assumptions = {});
#endif

// libcurl's entry points, loaded from kCurlLibrary on the first call (the linked
// ones in the static program, LinkedCurlApi); later calls return the first outcome.
util::Result<const CurlApi*> Curl();

// libcurl's entry points once Curl() has loaded them and the library's
// process-wide set-up (curl_global_init) has run, both on the first call; later
// calls return the first outcome. Every caller of libcurl starts here.
util::Result<const CurlApi*> InitLibrary();

}  // namespace tuvo::clients::http
