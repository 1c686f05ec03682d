// libcurl is loaded with dlopen on the first request instead of being linked.
// Linked, the dynamic linker maps and relocates libcurl and its 30-odd libraries
// (OpenSSL, nghttp2, LDAP, Kerberos, ...) before main on every run: measured
// here, `tuvo-eval custom /bin/true` took 9.5 ms and 8.8 MiB linked against
// 2.3 ms and 2.0 MiB loaded on demand (`env /bin/true`: 2.0 ms, 1.6 MiB), and a
// run that posts no comment never needs them. ELF has no deferred linking, and
// a separate helper program for posting would cost an exec and hand the token
// over a pipe; one table of typed entry points resolved once costs a few
// microseconds on the posting path only.
#include "clients/curl_api.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace tuvo::clients {
namespace {

util::Error LoadError(const char* detail) {
  return util::Error(std::string("loading libcurl: ") + (detail != nullptr ? detail : "unknown"));
}

// Resolves name in library into slot; false when the library lacks it.
template <typename Function>
bool Resolve(void* library, const char* name, Function& slot) {
  void* address = dlsym(library, name);
  if (address == nullptr) return false;
  slot = reinterpret_cast<Function>(address);
  return true;
}

}  // namespace

util::Result<CurlApi> OpenCurlApi(const char* file) {
  // RTLD_NOW: a library that lacks a symbol fails here, not in the middle of a
  // request; RTLD_LOCAL: its symbols do not leak into later lookups.
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return LoadError(dlerror());
  CurlApi api;
  bool complete = true;
#define TUVO_CURL_RESOLVE(name) complete = complete && Resolve(library, #name, api.name);
  TUVO_CURL_FUNCTIONS(TUVO_CURL_RESOLVE)
#undef TUVO_CURL_RESOLVE
  if (!complete) {
    util::Error error = LoadError(dlerror());
    // No libcurl code has run yet, so unloading leaves nothing behind.
    static_cast<void>(dlclose(library));
    return error;
  }
  // The library is never unloaded: libcurl and OpenSSL keep process-wide state
  // and exit handlers that must stay mapped until the process ends.
  return api;
}

util::Result<const CurlApi*> Curl() {
  static std::once_flag once;
  static util::Result<CurlApi> loaded = util::Error("libcurl not loaded");
  std::call_once(once, [] { loaded = OpenCurlApi(kCurlLibrary); });
  if (!loaded.ok()) return loaded.error();
  return &loaded.value();
}

util::Result<const CurlApi*> InitLibrary() {
  const util::Result<const CurlApi*> loaded = Curl();
  if (!loaded.ok()) return loaded;
  const CurlApi* curl = loaded.value();
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [curl] { code = curl->curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) {
    return util::Error(std::string("initialising libcurl: ") + curl->curl_easy_strerror(code));
  }
  return curl;
}

}  // namespace tuvo::clients
