# Shared by the package tests; sourced, not run.

# Ends the test as skipped (ctest's SKIP_RETURN_CODE 77) with one line.
skip() {
  echo "SKIP: $1"
  exit 77
}

fail() {
  echo "FAIL: $1" >&2
  exit 1
}

# Fails unless program $1 is stripped and asks for no glibc symbol newer than
# 2.35 (Ubuntu 22.04's), whatever its architecture.
check_installable_program() {
  if readelf -S --wide "$1" | grep -q '\.debug_'; then
    readelf -S --wide "$1" | grep '\.debug_' >&2
    fail "$1 carries debug sections"
  fi
  newest_glibc=$(readelf --dyn-syms --wide "$1" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1)
  echo "$(basename "$1"): $(wc -c <"$1") bytes, newest glibc symbol version $newest_glibc"
  if [ "$(printf 'GLIBC_2.35\n%s\n' "$newest_glibc" | sort -V | tail -n 1)" != GLIBC_2.35 ]; then
    fail "$1 needs $newest_glibc, newer than glibc 2.35"
  fi
}

# Fails unless the Depends of package $1 name glibc (computed by
# dpkg-shlibdeps) and libcurl4 (which the program loads at run time).
check_depends() {
  depends=$(dpkg-deb -f "$1" Depends)
  echo "$(basename "$1"): Depends: $depends"
  case $depends in
    *libc6*) ;;
    *) fail "the dependencies of $1 were not computed" ;;
  esac
  case $depends in
    *"libcurl4 (>= 7.80.0)"*) ;;
    *) fail "$1 does not depend on libcurl4" ;;
  esac
}

# Fails unless program $1, in an empty environment, runs one evaluation that
# writes a summary into folder $2 and hands it on (the comment is skipped
# without a token).
check_evaluation() {
  evaluation_output=$(env -i PATH=/usr/bin:/bin "$1" --result-location "$2/summary.html" \
    custom -- /bin/sh -c 'echo evaluating; printf "<p>ok</p>" > "$0"' "$2/summary.html")
  printf '%s\n' "$evaluation_output"
  printf '%s\n' "$evaluation_output" | grep -q '^evaluating$' || fail "no evaluation output"
  printf '%s\n' "$evaluation_output" | grep -q '"msg":"no github token provided, skipping comment on PR"' ||
    fail "the summary was not handed on"
}

# Starts the HTTPS test server of build folder $1 (tuvo_test_server --store,
# which keeps the comments) and sets base_url and ca_file. It serves until
# stop_test_server closes its standard input, held on fd 3; $work must exist.
start_test_server() {
  mkfifo "$work/server.in" "$work/server.out"
  "$1/tests/e2e/tuvo_test_server" --store <"$work/server.in" >"$work/server.out" \
    2>"$work/server.err" &
  server_pid=$!
  exec 3>"$work/server.in"
  { read -r base_url && read -r ca_file; } <"$work/server.out" || {
    cat "$work/server.err" >&2
    fail "the test server did not start"
  }
}

# Stops the test server, if it runs, and shows what it printed on exit.
stop_test_server() {
  exec 3>&-
  if [ -n "${server_pid:-}" ]; then
    wait "$server_pid" || true
    server_pid=""
    cat "$work/server.err"
  fi
}

# Makes a signing key for this test alone, in a keyring of its own under
# $work (GNUPGHOME, exported), and sets signing_key to its fingerprint and
# signing_public to the file of its public half. gpg starts an agent for the
# keyring, which outlives the test: call stop_signing_agent on exit.
make_signing_key() {
  GNUPGHOME="$work/gnupg"
  export GNUPGHOME
  signing_home=$GNUPGHOME
  mkdir -m 700 "$GNUPGHOME"
  gpg --batch --passphrase '' --quick-gen-key "tuvo-eval test <test@localhost>" rsa3072 sign never \
    >"$work/gpg.log" 2>&1 || { cat "$work/gpg.log" >&2; fail "gpg made no key"; }
  signing_key=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
  signing_public="$work/signing-key.asc"
  gpg --batch --armor --export "$signing_key" >"$signing_public"
}

# Stops the agent of make_signing_key's keyring, if there is one; nothing else.
stop_signing_agent() {
  [ -z "${signing_home:-}" ] || GNUPGHOME=$signing_home gpgconf --kill gpg-agent 2>/dev/null || true
}

# Fails unless RPM package $1 carries a signature that rpm verifies with the
# public key in file $2 alone: an rpm database of its own holds that key, and
# rpm and rpmlint read it through the macro file of their own HOME, so that
# neither the system's database nor its keys take part.
check_rpm_signature() {
  rpm_home="$work/rpm-home"
  mkdir -p "$rpm_home"
  echo "%_dbpath $rpm_home/rpmdb" >"$rpm_home/.rpmmacros"
  HOME=$rpm_home rpmkeys --import "$2" || fail "rpm refused the public key $2"
  verdict=$(HOME=$rpm_home rpmkeys --checksig "$1" 2>&1) || true
  [ "$verdict" = "$1: digests signatures OK" ] ||
    fail "$(basename "$1"): rpm -K says '$verdict', not that its signature is good"
}

# Fails unless RPM package $1 is signed with the key whose public half is in
# file $3 (check_rpm_signature), passes rpmlint with configuration $2 without
# an error, its signature check included, needs ca-certificates and nothing
# else, and holds the program, its man page, and the licences with the file of
# the linked libraries' versions.
check_rpm() {
  check_rpm_signature "$1" "$3"
  # rpmlint checks the signature against the database that holds that key.
  HOME=$rpm_home rpmlint -c "$2" "$1" >"$work/rpmlint.log" 2>&1 || true
  cat "$work/rpmlint.log"
  grep -q ' 0 errors,' "$work/rpmlint.log" || fail "rpmlint found errors in $(basename "$1")"
  requires=$(rpm -qp --requires "$1" 2>/dev/null | grep -v '^rpmlib(')
  [ "$requires" = ca-certificates ] ||
    fail "$(basename "$1") requires $(echo $requires), not ca-certificates alone"
  files=$(rpm -qlp "$1" 2>/dev/null)
  for file in /usr/bin/tuvo-eval /usr/share/man/man1/tuvo-eval.1.gz \
    /usr/share/licenses/tuvo-eval/LICENSE /usr/share/licenses/tuvo-eval/VERSIONS; do
    printf '%s\n' "$files" | grep -qx "$file" || fail "$(basename "$1") lacks $file"
  done
}
