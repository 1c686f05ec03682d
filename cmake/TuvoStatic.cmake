# The static program (TUVO_STATIC): libcurl built from Debian's own source
# package of the installed libcurl4-openssl-dev, with c-ares as its resolver
# and OpenSSL's (or mbedTLS's) static libraries, and the program linked with
# -static: no dynamic loader, no NEEDED library.
#
# The source package comes from the cache TUVO_STATIC_SOURCE_CACHE, which
# scripts/fetch-curl-source.sh fills; the build unpacks and builds it once per
# build folder (cmake/static-curl.sh), with no network. tuvo_static_curl is
# the INTERFACE target that src/clients/http links.
set(TUVO_STATIC_TLS openssl CACHE STRING "The static libcurl's TLS library: openssl or mbedtls")
set_property(CACHE TUVO_STATIC_TLS PROPERTY STRINGS openssl mbedtls)
if(NOT TUVO_STATIC_TLS MATCHES "^(openssl|mbedtls)$")
  message(FATAL_ERROR "TUVO_STATIC_TLS is openssl or mbedtls, not \"${TUVO_STATIC_TLS}\"")
endif()

# The default cache is the one scripts/fetch-curl-source.sh writes to.
if(DEFINED ENV{TUVO_STATIC_SOURCE_CACHE})
  set(tuvo_default_cache "$ENV{TUVO_STATIC_SOURCE_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(tuvo_default_cache "$ENV{XDG_CACHE_HOME}/tuvo-eval")
else()
  set(tuvo_default_cache "$ENV{HOME}/.cache/tuvo-eval")
endif()
set(TUVO_STATIC_SOURCE_CACHE "${tuvo_default_cache}" CACHE PATH
    "Where scripts/fetch-curl-source.sh keeps Debian's curl source package")

enable_language(C)

# The Debian architecture the program is built for: the host's, or arm64 in
# the cross build (cmake/aarch64-linux-gnu.cmake).
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(tuvo_static_arch arm64)
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE tuvo_static_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# The source version Debian built the installed development package from.
execute_process(
  COMMAND dpkg-query -W -f=\${source:Version} libcurl4-openssl-dev:${tuvo_static_arch}
  OUTPUT_VARIABLE TUVO_CURL_SOURCE_VERSION RESULT_VARIABLE tuvo_dpkg_query ERROR_QUIET)
if(NOT tuvo_dpkg_query EQUAL 0 OR TUVO_CURL_SOURCE_VERSION STREQUAL "")
  message(FATAL_ERROR "TUVO_STATIC: libcurl4-openssl-dev is not installed (scripts/install-deps.sh release)")
endif()
string(REGEX REPLACE "^[0-9]+:" "" tuvo_curl_file_version "${TUVO_CURL_SOURCE_VERSION}")
set(TUVO_CURL_DSC "${TUVO_STATIC_SOURCE_CACHE}/curl_${tuvo_curl_file_version}.dsc")
if(NOT EXISTS "${TUVO_CURL_DSC}")
  message(FATAL_ERROR "TUVO_STATIC: no curl ${TUVO_CURL_SOURCE_VERSION} source package in "
          "${TUVO_STATIC_SOURCE_CACHE}: run scripts/fetch-curl-source.sh "
          "${TUVO_STATIC_SOURCE_CACHE} (after scripts/install-deps.sh release)")
endif()
foreach(tool dpkg-source autoreconf make patch)
  find_program(tuvo_tool_${tool} ${tool})
  if(NOT tuvo_tool_${tool})
    message(FATAL_ERROR "TUVO_STATIC: ${tool} not found (scripts/install-deps.sh release)")
  endif()
endforeach()

# The static libraries libcurl is linked with, by file name, so that nothing
# picks a shared one. The test support's OpenSSL is the static one too: one
# OpenSSL in every binary of the build.
set(OPENSSL_USE_STATIC_LIBS TRUE)
function(tuvo_static_library variable name)
  find_library(${variable} NAMES lib${name}.a)
  if(NOT ${variable})
    message(FATAL_ERROR "TUVO_STATIC: lib${name}.a not found (scripts/install-deps.sh release)")
  endif()
endfunction()
tuvo_static_library(TUVO_CARES_LIBRARY cares)
if(TUVO_STATIC_TLS STREQUAL "openssl")
  tuvo_static_library(TUVO_SSL_LIBRARY ssl)
  tuvo_static_library(TUVO_CRYPTO_LIBRARY crypto)
  set(tuvo_tls_libraries ${TUVO_SSL_LIBRARY} ${TUVO_CRYPTO_LIBRARY})
else()
  tuvo_static_library(TUVO_MBEDTLS_LIBRARY mbedtls)
  tuvo_static_library(TUVO_MBEDX509_LIBRARY mbedx509)
  tuvo_static_library(TUVO_MBEDCRYPTO_LIBRARY mbedcrypto)
  set(tuvo_tls_libraries ${TUVO_MBEDTLS_LIBRARY} ${TUVO_MBEDX509_LIBRARY} ${TUVO_MBEDCRYPTO_LIBRARY})
endif()

# The C libraries linked in as copies without their unwind tables (.eh_frame),
# a sixth of the program: no exception ever passes through their frames, as
# the program's callbacks that libcurl calls are noexcept, and the unwinder
# stops at those. cmake/static-curl.sh builds libcurl without them too.
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "TUVO_STATIC: objcopy not found (Debian package binutils)")
endif()
set(tuvo_trimmed_libraries "")
foreach(library ${TUVO_CARES_LIBRARY} ${tuvo_tls_libraries})
  get_filename_component(name ${library} NAME)
  set(trimmed ${CMAKE_BINARY_DIR}/static-libs/${name})
  add_custom_command(
    OUTPUT ${trimmed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/static-libs
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.eh_frame ${library} ${trimmed}
    DEPENDS ${library}
    COMMENT "Copying ${name} without its unwind tables"
    VERBATIM)
  list(APPEND tuvo_trimmed_libraries ${trimmed})
endforeach()

set(TUVO_CURL_WORK ${CMAKE_BINARY_DIR}/static-curl)
set(TUVO_CURL_PREFIX ${TUVO_CURL_WORK}/prefix)
set(TUVO_CURL_LIBRARY ${TUVO_CURL_PREFIX}/lib/libcurl.a)
include(ProcessorCount)
ProcessorCount(tuvo_jobs)
if(tuvo_jobs EQUAL 0 OR tuvo_jobs GREATER 8)
  set(tuvo_jobs 8)
endif()
# Its outputs are the stamp: ninja runs it again only when the script, the
# source package or the TLS choice changes.
# A cross build names its host triplet, and configure's pkg-config reads the
# target's packages, as the configure of this project does (the toolchain file).
set(tuvo_curl_host "")
set(tuvo_curl_env "")
if(CMAKE_CROSSCOMPILING)
  set(tuvo_curl_host ${CMAKE_LIBRARY_ARCHITECTURE})
  set(tuvo_curl_env "PKG_CONFIG_LIBDIR=$ENV{PKG_CONFIG_LIBDIR}")
endif()
add_custom_command(
  OUTPUT ${TUVO_CURL_LIBRARY} ${TUVO_CURL_PREFIX}/include/curl/curl.h ${TUVO_CURL_PREFIX}/copyright
  COMMAND ${CMAKE_COMMAND} -E env ${tuvo_curl_env}
          sh ${PROJECT_SOURCE_DIR}/cmake/static-curl.sh ${TUVO_CURL_DSC} ${TUVO_CURL_WORK}/tree
          ${TUVO_CURL_PREFIX} ${TUVO_STATIC_TLS} ${CMAKE_C_COMPILER} ${tuvo_jobs} ${tuvo_curl_host}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/static-curl.sh ${TUVO_CURL_DSC}
  COMMENT "Building the static libcurl ${TUVO_CURL_SOURCE_VERSION} with ${TUVO_STATIC_TLS}"
  USES_TERMINAL
  VERBATIM)
add_custom_target(tuvo_static_curl_build
                  DEPENDS ${TUVO_CURL_LIBRARY} ${TUVO_CURL_PREFIX}/include/curl/curl.h
                          ${TUVO_CURL_PREFIX}/copyright ${tuvo_trimmed_libraries})

add_library(tuvo_static_curl INTERFACE)
target_include_directories(tuvo_static_curl INTERFACE ${TUVO_CURL_PREFIX}/include)
target_link_libraries(tuvo_static_curl INTERFACE ${TUVO_CURL_LIBRARY} ${tuvo_trimmed_libraries})
# The entry points are the linked functions (clients/http/curl_api.cpp).
target_compile_definitions(tuvo_static_curl INTERFACE TUVO_STATIC=1)
add_dependencies(tuvo_static_curl tuvo_static_curl_build)

# The licences of every library linked in, and a file naming each one's
# version, installed under share/licenses/tuvo-eval with the program's own: the
# copyright file of each Debian package the library comes from, and the
# licence texts those files refer to. The packages are the target
# architecture's: multiarch ones, or the cross toolchain's for arm64.
if(CMAKE_CROSSCOMPILING)
  set(tuvo_libc_package libc6-dev-${tuvo_static_arch}-cross)
  set(tuvo_libstdcxx_package libstdc++-12-dev-${tuvo_static_arch}-cross)
else()
  set(tuvo_libc_package libc6-dev)
  set(tuvo_libstdcxx_package libstdc++-12-dev)
endif()
if(TUVO_STATIC_TLS STREQUAL "openssl")
  set(tuvo_tls_line "OpenSSL|libssl-dev:${tuvo_static_arch}|openssl")
else()
  set(tuvo_tls_line "Mbed TLS|libmbedtls-dev:${tuvo_static_arch}|mbedtls")
endif()
# Each line: the library's name, the package it is linked from, the name of
# its copyright file here.
set(tuvo_linked_libraries
    "${tuvo_tls_line}"
    "c-ares|libc-ares-dev:${tuvo_static_arch}|c-ares"
    "GNU C Library|${tuvo_libc_package}|glibc"
    "GNU C++ Library|${tuvo_libstdcxx_package}|libstdc++")
set(TUVO_LICENSE_DIR ${CMAKE_BINARY_DIR}/licenses)
file(MAKE_DIRECTORY ${TUVO_LICENSE_DIR})
set(tuvo_versions "libcurl ${TUVO_CURL_SOURCE_VERSION} (Debian's source package curl, built here with ${TUVO_STATIC_TLS} and c-ares)\n")
set(tuvo_license_files ${PROJECT_SOURCE_DIR}/LICENSE ${TUVO_LICENSE_DIR}/VERSIONS)
foreach(line ${tuvo_linked_libraries})
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 library)
  list(GET fields 1 package)
  list(GET fields 2 file)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
                  OUTPUT_VARIABLE version RESULT_VARIABLE queried ERROR_QUIET)
  # The copyright file is the same for every architecture of a package;
  # the cross toolchain's packages keep theirs beside their own name.
  string(REGEX REPLACE ":.*$" "" package_name "${package}")
  set(copyright /usr/share/doc/${package_name}/copyright)
  if(NOT queried EQUAL 0 OR version STREQUAL "" OR NOT EXISTS ${copyright})
    message(FATAL_ERROR "TUVO_STATIC: ${package} is not installed (scripts/install-deps.sh release)")
  endif()
  configure_file(${copyright} ${TUVO_LICENSE_DIR}/${file}.copyright COPYONLY)
  list(APPEND tuvo_license_files ${TUVO_LICENSE_DIR}/${file}.copyright)
  string(APPEND tuvo_versions "${library} ${version} (Debian's ${package_name})\n")
endforeach()
string(REPLACE "\\n" "\n" tuvo_versions "${tuvo_versions}")
file(WRITE ${TUVO_LICENSE_DIR}/VERSIONS.new "${tuvo_versions}")
file(COPY_FILE ${TUVO_LICENSE_DIR}/VERSIONS.new ${TUVO_LICENSE_DIR}/VERSIONS ONLY_IF_DIFFERENT)
# The licence texts the copyright files name: OpenSSL's, glibc's, and the GPL
# of libstdc++ with its runtime library exception (in its copyright file).
foreach(text Apache-2.0 LGPL-2.1 GPL-3)
  configure_file(/usr/share/common-licenses/${text} ${TUVO_LICENSE_DIR}/${text} COPYONLY)
  list(APPEND tuvo_license_files ${TUVO_LICENSE_DIR}/${text})
endforeach()
include(GNUInstallDirs)
install(FILES ${tuvo_license_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/tuvo-eval)
install(FILES ${TUVO_CURL_PREFIX}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/tuvo-eval
        RENAME curl.copyright)
