// A stand-in for libcurl.so.4 that reports version 7.79.1 and exports nothing
// else, so that loading it fails on its version before any other entry point.
#include <curl/curl.h>

extern "C" curl_version_info_data* curl_version_info(CURLversion) {
  static curl_version_info_data info = [] {
    curl_version_info_data data{};
    data.age = CURLVERSION_FIRST;
    data.version = "7.79.1";
    data.version_num = 0x074F01;
    return data;
  }();
  return &info;
}
