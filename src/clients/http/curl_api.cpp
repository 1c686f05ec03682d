// libcurl is loaded with dlopen on the first request instead of being linked.
// Linked, the dynamic linker maps and relocates libcurl and its 30-odd libraries
// (OpenSSL, nghttp2, LDAP, Kerberos, ...) before main on every run: measured
// here, `tuvo-eval custom /bin/true` took 9.5 ms and 8.8 MiB linked against
// 2.3 ms and 2.0 MiB loaded on demand (`env /bin/true`: 2.0 ms, 1.6 MiB), and a
// run that posts no comment never needs them. ELF has no deferred linking, and
// a separate helper program for posting would cost an exec and hand the token
// over a pipe; one table of typed entry points resolved once costs a few
// microseconds on the posting path only. The static program (TUVO_STATIC) has
// libcurl linked in and fills the same table with the linked functions.
#include "clients/http/curl_api.h"

#ifndef TUVO_STATIC
#include <dlfcn.h>
#include <link.h>
#endif

#include <mutex>
#include <optional>
#include <string>

namespace tuvo::clients::http {
namespace {

util::Error LoadError(const std::string& detail) {
  return util::Error("loading libcurl: " + detail);
}

// A version_num as "major.minor.patch".
std::string VersionName(unsigned number) {
  return std::to_string(number >> 16) + "." + std::to_string((number >> 8) & 0xFF) + "." +
         std::to_string(number & 0xFF);
}

}  // namespace

#ifdef TUVO_STATIC

util::Result<CurlApi> LinkedCurlApi(CurlAssumptions assumptions) {
  CurlApi api;
#define TUVO_CURL_LINK(name) api.name = &::name;
  TUVO_CURL_FUNCTIONS(TUVO_CURL_LINK)
#undef TUVO_CURL_LINK
  // The build pins the libcurl it links; the check keeps an older one out all the same.
  const curl_version_info_data* version = api.curl_version_info(CURLVERSION_NOW);
  if (version == nullptr || version->version_num < kOldestCurl) {
    const char* found =
        version != nullptr && version->version != nullptr ? version->version : "unknown";
    return LoadError(std::string("the linked libcurl is version ") + found + "; " +
                     VersionName(kOldestCurl) + " or later is needed");
  }
  api.protocol_options =
      version->version_num >= kFirstCurlWithProtocolNames && !assumptions.protocol_names_missing
          ? ProtocolOptions::kByName
          : ProtocolOptions::kByBitMask;
  return api;
}

#else

namespace {

// The loader's message for the last failed call, or "unknown".
std::string LoaderMessage() {
  const char* message = dlerror();
  return message != nullptr ? message : "unknown";
}

// The path the library was loaded from, or file when the loader cannot tell.
std::string LoadedPath(void* library, const char* file) {
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
      map->l_name[0] == '\0') {
    return file;
  }
  return map->l_name;
}

// The error for a library older than kOldestCurl; version may be missing.
util::Error TooOld(void* library, const char* file, const curl_version_info_data* version) {
  const char* found =
      version != nullptr && version->version != nullptr ? version->version : "unknown";
  return LoadError(LoadedPath(library, file) + " is version " + found + "; " +
                   VersionName(kOldestCurl) + " or later is needed");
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

util::Result<CurlApi> OpenCurlApi(const char* file, CurlAssumptions assumptions) {
  // RTLD_NOW: a library that lacks a symbol fails here, not in the middle of a
  // request; RTLD_LOCAL: its symbols do not leak into later lookups.
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return LoadError(LoaderMessage());
  CurlApi api;
  // The loader's message for the first entry point not found, taken at once:
  // the next lookup overwrites it.
  std::optional<std::string> missing;
#define TUVO_CURL_RESOLVE(name) \
  if (!missing && !Resolve(library, #name, api.name)) missing = LoaderMessage();
  TUVO_CURL_FUNCTIONS(TUVO_CURL_RESOLVE)
#undef TUVO_CURL_RESOLVE
  // The version comes first: a library older than the oldest one supported
  // also lacks entry points, and its version says more than the first of them.
  decltype(&::curl_version_info) version_info = nullptr;
  if (Resolve(library, "curl_version_info", version_info)) {
    // Only the fields of the first version of the record are read, which every
    // libcurl fills whatever version of it the caller asks for.
    const curl_version_info_data* version = version_info(CURLVERSION_NOW);
    if (version == nullptr || version->version_num < kOldestCurl) {
      // Library code has run, so the library stays loaded.
      return TooOld(library, file, version);
    }
    api.protocol_options =
        version->version_num >= kFirstCurlWithProtocolNames && !assumptions.protocol_names_missing
            ? ProtocolOptions::kByName
            : ProtocolOptions::kByBitMask;
  }
  if (missing) {
    // Unless it reported its version, no libcurl code has run yet, so
    // unloading leaves nothing behind.
    if (version_info == nullptr) static_cast<void>(dlclose(library));
    return LoadError(*missing);
  }
  // The library is never unloaded: libcurl and OpenSSL keep process-wide state
  // and exit handlers that must stay mapped until the process ends.
  return api;
}

#endif

util::Result<const CurlApi*> Curl() {
  static std::once_flag once;
  static util::Result<CurlApi> loaded = util::Error("libcurl not loaded");
#ifdef TUVO_STATIC
  std::call_once(once, [] { loaded = LinkedCurlApi(); });
#else
  std::call_once(once, [] { loaded = OpenCurlApi(kCurlLibrary); });
#endif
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

}  // namespace tuvo::clients::http
