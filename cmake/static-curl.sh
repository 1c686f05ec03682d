#!/bin/sh
# Builds the libcurl of the static program from Debian's source package: the
# package unpacked with its patches (dpkg-source -x), less the two that only
# make the GnuTLS and NSS flavours, as Debian builds its OpenSSL one; then
# configured with the little the program uses and installed, static only, into
# the prefix. Run by the build (cmake/TuvoStatic.cmake), once per build folder.
#
# Usage: cmake/static-curl.sh DSC WORK PREFIX TLS CC JOBS [HOST]
#   DSC     the source package's .dsc, its other files beside it
#   WORK    a folder for the sources and the build (emptied first)
#   PREFIX  where lib/libcurl.a and include/curl go
#   TLS     openssl or mbedtls
#   CC      the C compiler
#   JOBS    make's parallel jobs
#   HOST    the GNU triplet of a cross build, e.g. aarch64-linux-gnu; none for
#           a native one
set -eu
[ "$#" -eq 6 ] || [ "$#" -eq 7 ] ||
  { echo "usage: static-curl.sh DSC WORK PREFIX TLS CC JOBS [HOST]" >&2; exit 2; }
dsc=$1 work=$2 prefix=$3 tls=$4 cc=$5 jobs=$6 host=${7:-}
# A cross build tells configure the machine the library is for; without it
# configure would run its test programs, which cannot run here.
host_options=""
[ -z "$host" ] || host_options="--host=$host"

case $tls in
  openssl) tls_options="--with-openssl --disable-openssl-auto-load-config" ;;
  mbedtls) tls_options="--without-openssl --with-mbedtls" ;;
  *) echo "static-curl.sh: TLS is openssl or mbedtls, not '$tls'" >&2; exit 2 ;;
esac

rm -rf "$work"
mkdir -p "$work"
# dpkg-source writes its notes on standard error; only a failure shows them.
log="$work/steps.log"
step() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "static-curl.sh: failed: $*" >&2
    exit 1
  fi
}
step dpkg-source -x "$dsc" "$work/src"
cd "$work/src"
# The last two patches of the series rename the library for the GnuTLS and NSS
# packages; debian/rules takes them back (quilt pop) before the OpenSSL build.
step patch -R -p1 -s -i debian/patches/99_nss.patch
step patch -R -p1 -s -i debian/patches/90_gnutls.patch
# The patches change configure.ac and Makefile.am: configure is made anew, as
# debian/rules does with ./buildconf.
step autoreconf -fi

mkdir "$work/build"
cd "$work/build"
# Only what src/clients/http asks of libcurl: https over HTTP/1.1 through an
# optional proxy (CONNECT, basic credentials), the easy, multi and URL
# interfaces, curl_getdate. Names are resolved by c-ares, which reads
# /etc/hosts and /etc/resolv.conf itself: a static glibc would load NSS
# modules of its own version at run time. No default trust store: the program
# names one on every transfer (clients/http/system_trust.h).
# shellcheck disable=SC2086
# No unwind tables: no exception passes through libcurl (cmake/TuvoStatic.cmake).
# The folders are mapped to fixed names: source file names that the library
# keeps (OpenSSL's error macros take __FILE__) must not name the build folder,
# or two builds in two folders would give two programs.
step env CC="$cc" \
  CFLAGS="-O2 -fstack-protector-strong -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables -ffile-prefix-map=$work/src=curl -ffile-prefix-map=$work/build=curl" \
  CPPFLAGS="-D_FORTIFY_SOURCE=2" \
  "$work/src/configure" --prefix="$prefix" --libdir="$prefix/lib" \
  --disable-shared --enable-static --disable-dependency-tracking \
  --enable-symbol-hiding --disable-versioned-symbols --disable-debug --disable-curldebug \
  $host_options $tls_options --enable-ares=/usr --disable-threaded-resolver \
  --without-ca-bundle --without-ca-path --without-ca-fallback \
  --enable-http --enable-proxy --disable-ftp --disable-file --disable-ldap --disable-ldaps \
  --disable-rtsp --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap \
  --disable-smb --disable-smtp --disable-gopher --disable-mqtt --disable-websockets \
  --disable-manual --disable-libcurl-option --disable-cookies --disable-netrc --disable-alt-svc \
  --disable-hsts --disable-doh --disable-mime --disable-unix-sockets --disable-crypto-auth \
  --disable-ntlm-wb --disable-tls-srp --disable-dnsshuffle --disable-get-easy-options \
  --disable-headers-api --disable-progress-meter --disable-sspi \
  --without-zlib --without-brotli --without-zstd --without-libidn2 --without-libpsl \
  --without-libssh2 --without-libssh --without-wolfssh --without-nghttp2 --without-ngtcp2 \
  --without-nghttp3 --without-quiche --without-msh3 --without-hyper --without-librtmp \
  --without-libgsasl --without-gssapi --without-zsh-functions-dir --without-fish-functions-dir
step make -C lib -j"$jobs"
step make -C lib install
step make -C include install
# The licence of the library linked in, as Debian's source package states it.
cp "$work/src/debian/copyright" "$prefix/copyright"
