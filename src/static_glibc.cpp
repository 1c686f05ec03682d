// Linked into the static program only (TUVO_STATIC): the glibc functions that
// would load shared objects of the build machine's glibc at run time, NSS
// modules or any dlopen, replaced through the linker's --wrap by ones that
// fail, so that none is ever loaded, whatever the system the program runs on.
//
// Names are resolved by c-ares from /etc/hosts and DNS, never by glibc; the
// callers left are code that the program links but never runs: OpenSSL's
// BIO_lookup, BIO_gethostbyname and BIO_ADDR_hostname_string (sockets OpenSSL
// would open itself), its DSO loader (engines and providers from a
// configuration file, which libcurl tells it not to read), and c-ares'
// service-name lookups (libcurl passes the port as a number with
// ARES_AI_NUMERICSERV, and never asks for a host's name). Each fails as the
// real one does when the database or the library is missing.
#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

extern "C" {

void* __wrap_dlopen(const char*, int) { return nullptr; }

void* __wrap_dlsym(void*, const char*) { return nullptr; }

int __wrap_dlclose(void*) { return -1; }

char* __wrap_dlerror() {
  static char message[] = "the static program loads no shared object";
  return message;
}

int __wrap_dladdr(const void*, Dl_info*) { return 0; }

int __wrap_getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** result) {
  *result = nullptr;
  return EAI_FAIL;
}

// Nothing to free: __wrap_getaddrinfo never gives a list. Wrapped so that no
// reference pulls in glibc's getaddrinfo, which holds both.
void __wrap_freeaddrinfo(addrinfo*) {}

int __wrap_getnameinfo(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int) {
  return EAI_FAIL;
}

hostent* __wrap_gethostbyname(const char*) {
  h_errno = NO_RECOVERY;
  return nullptr;
}

servent* __wrap_getservbyname(const char*, const char*) { return nullptr; }

int __wrap_getservbyport_r(int, const char*, servent*, char*, std::size_t, servent** result) {
  *result = nullptr;
  return ENOENT;
}

}  // extern "C"
