# What `cmake --install` and the Debian package install: the program, its man
# page and, under share/doc/tuvo-eval, the copyright file and the changelog.
# The man page and the changelog are gzipped as Debian wants them (gzip -9n:
# no name or time stamp inside, so two builds give the same bytes).
#
# The Debian package is defined only where it applies: for a processor Debian
# has a name for, a version dpkg takes, and a LICENSE the copyright file can be
# made from. Elsewhere the program and its man page install as usual, the
# package's files and cpack's configuration are not defined, one line says why,
# and TUVO_DEB_PACKAGE is OFF (tests/package reads it).
include(GNUInstallDirs)

set(TUVO_PACKAGE_CONTACT "tuvo-eval developers <tuvo-eval@localhost>" CACHE STRING
    "Maintainer of the Debian package, \"NAME <ADDRESS>\"; set it for a release")

# Writes text to a file unless it holds that text already, so that what is
# made from the file is made again only when the text changes.
function(tuvo_write_if_changed path text)
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${path} "${text}")
  endif()
endfunction()

set(TUVO_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
set(TUVO_MAN_PAGE_GZ ${TUVO_PACKAGE_DIR}/tuvo-eval.1.gz)
set(TUVO_CHANGELOG_GZ ${TUVO_PACKAGE_DIR}/changelog.gz)
set(TUVO_COPYRIGHT ${TUVO_PACKAGE_DIR}/copyright)

# The man page names the version being built in its title line.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/tuvo-eval.1)
file(READ ${PROJECT_SOURCE_DIR}/man/tuvo-eval.1 TUVO_MAN_PAGE)
string(REGEX REPLACE "^(\\.TH [^\n]*) \"tuvo-eval [^\"\n]*\"" "\\1 \"tuvo-eval ${TUVO_VERSION}\""
       TUVO_MAN_PAGE "${TUVO_MAN_PAGE}")
tuvo_write_if_changed(${TUVO_PACKAGE_DIR}/tuvo-eval.1 "${TUVO_MAN_PAGE}")
add_custom_command(
  OUTPUT ${TUVO_MAN_PAGE_GZ}
  COMMAND sh -c "gzip -9n <\"$0\" >\"$1\"" ${TUVO_PACKAGE_DIR}/tuvo-eval.1 ${TUVO_MAN_PAGE_GZ}
  DEPENDS ${TUVO_PACKAGE_DIR}/tuvo-eval.1
  COMMENT "Compressing the man page"
  VERBATIM)
add_custom_target(tuvo_man_page ALL DEPENDS ${TUVO_MAN_PAGE_GZ})

install(TARGETS tuvo-eval RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Installed stripped (cmake --install --strip, and cpack), the program also
# loses its .comment section, the names of the compilers and the linker that
# built it, which nothing reads (Debian's dh_strip removes it too).
if(CMAKE_OBJCOPY)
  set(TUVO_INSTALLED_PROGRAM "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tuvo-eval")
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                              \"${TUVO_INSTALLED_PROGRAM}\" RESULT_VARIABLE tuvo_objcopy)
      if(NOT tuvo_objcopy EQUAL 0)
        message(FATAL_ERROR \"${CMAKE_OBJCOPY} could not remove .comment from ${TUVO_INSTALLED_PROGRAM}\")
      endif()
    endif()")
endif()
install(FILES ${TUVO_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Whether the Debian package applies here; TUVO_NO_DEB_PACKAGE says why not.
set(TUVO_DEB_PACKAGE OFF)
set(TUVO_NO_DEB_PACKAGE "")

# The package version is the --version string without its "v".
string(REGEX REPLACE "^v" "" TUVO_PACKAGE_VERSION "${TUVO_VERSION}")
if(NOT TUVO_PACKAGE_VERSION MATCHES "^[0-9][0-9A-Za-z.+~]*$")
  set(TUVO_NO_DEB_PACKAGE "TUVO_VERSION \"${TUVO_VERSION}\" is not a version such as v1.2.3")
endif()

# Debian's names of the architectures the program is built for.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(TUVO_DEB_ARCHITECTURE amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(TUVO_DEB_ARCHITECTURE arm64)
elseif(NOT TUVO_NO_DEB_PACKAGE)
  set(TUVO_NO_DEB_PACKAGE "no Debian architecture known for processor \"${CMAKE_SYSTEM_PROCESSOR}\"")
endif()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE TUVO_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" TUVO_COPYRIGHT_LINE "${TUVO_LICENSE}")
set(TUVO_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
string(FIND "${TUVO_LICENSE}" "Permission is hereby granted" TUVO_LICENSE_START)
if((NOT TUVO_COPYRIGHT_HOLDER OR TUVO_LICENSE_START EQUAL -1) AND NOT TUVO_NO_DEB_PACKAGE)
  set(TUVO_NO_DEB_PACKAGE "LICENSE lacks its copyright line or the MIT licence text")
endif()

if(TUVO_NO_DEB_PACKAGE)
  message(STATUS "No Debian package: ${TUVO_NO_DEB_PACKAGE}")
  return()
endif()
set(TUVO_DEB_PACKAGE ON)

# The maintainer is part of the changelog, so a new one rewrites it.
tuvo_write_if_changed(${TUVO_PACKAGE_DIR}/maintainer "${TUVO_PACKAGE_CONTACT}\n")
add_custom_command(
  OUTPUT ${TUVO_CHANGELOG_GZ}
  COMMAND sh ${PROJECT_SOURCE_DIR}/tools/gen_deb_changelog.sh ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${TUVO_PACKAGE_VERSION} ${TUVO_PACKAGE_CONTACT} ${TUVO_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_deb_changelog.sh ${PROJECT_SOURCE_DIR}/tools/changelog_entries.sh
          ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${TUVO_PACKAGE_DIR}/maintainer
  COMMENT "Making the Debian changelog from CHANGELOG.md"
  VERBATIM)
add_custom_target(tuvo_package_docs ALL DEPENDS ${TUVO_CHANGELOG_GZ})

# The copyright file in Debian's machine-readable format, its notice and licence
# text taken from LICENSE.
string(SUBSTRING "${TUVO_LICENSE}" ${TUVO_LICENSE_START} -1 TUVO_LICENSE_TEXT)
string(STRIP "${TUVO_LICENSE_TEXT}" TUVO_LICENSE_TEXT)
# Each line indented by one space, each empty line a " .".
string(REGEX REPLACE "\n\n" "\n.\n" TUVO_LICENSE_TEXT "${TUVO_LICENSE_TEXT}")
string(REPLACE "\n" "\n " TUVO_LICENSE_TEXT "${TUVO_LICENSE_TEXT}")
tuvo_write_if_changed(${TUVO_COPYRIGHT}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tuvo-eval
Upstream-Contact: ${TUVO_PACKAGE_CONTACT}

Files: *
Copyright: ${TUVO_COPYRIGHT_HOLDER}
License: Expat

License: Expat
 ${TUVO_LICENSE_TEXT}
")

install(FILES ${TUVO_COPYRIGHT} ${TUVO_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tuvo-eval)
set(CPACK_PACKAGE_VERSION ${TUVO_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "tuvo-eval developers")
set(CPACK_PACKAGE_CONTACT "${TUVO_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Run an LLM evaluation in CI and post its summary on the GitHub pull request")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tuvo-eval is one step of a CI job on Linux, for engineers whose pipelines
evaluate a language model on every pull request. It runs the evaluation
command as a child process, its output passed straight into the job's log,
reads the HTML summary the evaluation left in a file, and posts it as a
comment on the build's GitHub pull request. It writes JSON log lines, exits
0 or 1, and never logs or shows the token.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TUVO_DEB_ARCHITECTURE})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is loaded at run time, so dpkg-shlibdeps cannot see it; 7.80.0 brought
# CURLOPT_PREREQFUNCTION and curl_url_strerror, the newest of what the program
# uses. Where the library package is libcurl4t64, it provides libcurl4. The
# static program (TUVO_STATIC) has libcurl linked in and depends on nothing.
if(NOT TUVO_STATIC)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.80.0)")
endif()
# Without a trust store libcurl verifies no server, and every comment fails.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
# The package installs the program stripped (1.1 MiB instead of 16 MiB of
# mostly debug information); the build tree keeps the unstripped one.
set(CPACK_STRIP_FILES ON)

# The RPM package (cpack -G RPM), for the distributions of the RPM family, of
# the static program only: the program that loads the system's libcurl is the
# .deb's. It holds the same files, and the licences of the program and of the
# libraries linked in, which the static build installs where those
# distributions keep them (cmake/TuvoStatic.cmake).
if(TUVO_STATIC)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(TUVO_RPM_ARCHITECTURE x86_64)
  else()
    set(TUVO_RPM_ARCHITECTURE aarch64)
  endif()
  set(TUVO_RPM_RELEASE 1)
  set(TUVO_RPM_CHANGELOG ${TUVO_PACKAGE_DIR}/rpm-changelog)
  add_custom_command(
    OUTPUT ${TUVO_RPM_CHANGELOG}
    COMMAND sh ${PROJECT_SOURCE_DIR}/tools/gen_rpm_changelog.sh ${PROJECT_SOURCE_DIR}/CHANGELOG.md
            ${TUVO_PACKAGE_VERSION} ${TUVO_RPM_RELEASE} ${TUVO_PACKAGE_CONTACT} ${TUVO_RPM_CHANGELOG}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_rpm_changelog.sh ${PROJECT_SOURCE_DIR}/tools/changelog_entries.sh
            ${PROJECT_SOURCE_DIR}/CHANGELOG.md
            ${TUVO_PACKAGE_DIR}/maintainer
    COMMENT "Making the RPM changelog from CHANGELOG.md"
    VERBATIM)
  add_custom_target(tuvo_rpm_changelog ALL DEPENDS ${TUVO_RPM_CHANGELOG})
  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_RELEASE ${TUVO_RPM_RELEASE})
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${TUVO_RPM_ARCHITECTURE})
  set(CPACK_RPM_PACKAGE_LICENSE MIT)
  set(CPACK_RPM_PACKAGE_GROUP "Development/Tools")
  set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
  # Without a trust store no server can be verified, and every comment fails.
  set(CPACK_RPM_PACKAGE_REQUIRES ca-certificates)
  set(CPACK_RPM_CHANGELOG_FILE ${TUVO_RPM_CHANGELOG})
  set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
  # Folders the filesystem package owns, which the package only puts files in.
  list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1
       /usr/share/licenses)
  # rpmbuild, by default, strips again, writes a debuginfo package and build-ID
  # links under /usr/lib/.build-id, and stamps the host and the time: the
  # program is stripped already, and two builds must give the same bytes.
  set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${TUVO_PACKAGE_CONTACT}
%define debug_package %{nil}
%define __os_install_post %{nil}
%define _build_id_links none
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1")
endif()
include(CPack)
