// Linked into the static program only (TUVO_STATIC with OpenSSL): OpenSSL's
// CPU feature probe, which its x86-64 code calls from the program's .init
// section, left to OpenSSL's own initialisation instead.
//
// The probe executes CPUID a dozen times, and on a virtual machine, where CI
// jobs run, every CPUID exits to the hypervisor: about 3 us each here, 40 us
// of a 1.1 ms start, more than the rest of the program's own start-up. OpenSSL
// probes again at its initialisation (ossl_init_base), before any of its code
// can use what the probe finds, so the early call is one that a run that never
// posts does not need. Until then its feature bits stay zero, which selects
// the plain code paths. (OpenSSL's arm64 probe is a constructor of OpenSSL's
// own object, which the linker's --wrap does not reach; it reads the kernel's
// hardware capabilities.)
extern "C" {

void __real_OPENSSL_cpuid_setup();

namespace {

// Set by the first constructor of .init_array (priority 101, before every
// constructor of default priority), which the C library runs after the .init
// section: false during the .init call alone. No constructor initialises
// OpenSSL; its first use is libcurl's global initialisation, from main.
bool constructors_started = false;

[[gnu::constructor(101)]] void MarkConstructorsStarted() { constructors_started = true; }

}  // namespace

// Runs the probe unless called from the .init section.
void __wrap_OPENSSL_cpuid_setup() {
  if (constructors_started) __real_OPENSSL_cpuid_setup();
}

}  // extern "C"
