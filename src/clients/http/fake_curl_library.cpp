// A stand-in for libcurl.so.4 that exports curl_global_init and nothing else, so
// that loading it fails on the next entry point.

extern "C" int curl_global_init(long flags) { return flags == 0 ? 0 : 2; }
