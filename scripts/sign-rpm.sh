#!/bin/sh
# Signs RPM packages in place with a GnuPG key of the signer's keyring
# ($GNUPGHOME, else ~/.gnupg), as rpm -K and dnf check them against the public
# key a user imports (rpm --import). The key is the caller's; no key is kept
# in the project.
#
# The signature's time is SOURCE_DATE_EPOCH where that is set, so that
# signing the same package twice with the same key gives the same bytes (an
# RSA or EdDSA signature has no random part); a key made after that moment
# cannot sign then, so the time moves up to the key's own creation. Without
# SOURCE_DATE_EPOCH it is the present.
#
# Usage: scripts/sign-rpm.sh KEY RPM...   (KEY: the key's fingerprint or id)
# Needs: rpmsign (Debian package rpm), gpg.
set -eu

fail() {
  echo "sign-rpm: $1" >&2
  exit 1
}
[ "$#" -ge 2 ] || { echo "usage: scripts/sign-rpm.sh KEY RPM..." >&2; exit 2; }
key=$1
shift
gpg=$(command -v gpg) || fail "no gpg (Debian package gpg)"
command -v rpmsign >/dev/null 2>&1 || fail "no rpmsign (Debian package rpm)"

# The newest creation time of the key and its subkeys: gpg signs with the
# newest subkey that can sign.
created=$("$gpg" --batch --with-colons --list-secret-keys -- "$key" 2>/dev/null |
  awk -F: '$1 == "sec" || $1 == "ssb" { if ($6 > newest) newest = $6 } END { print newest + 0 }')
[ "$created" -gt 0 ] || fail "no secret key $key in the keyring"

# rpm's default gpg program is gpg2, which Debian does not install; rpm passes
# the extra arguments to gpg as they stand.
set -- --define "__gpg $gpg" --define "_gpg_name $key" "$@"
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  when=$SOURCE_DATE_EPOCH
  [ "$when" -ge "$created" ] || when=$created
  set -- --define "_gpg_sign_cmd_extra_args --faked-system-time=$when!" "$@"
fi
rpmsign --addsign "$@" || fail "rpmsign failed"
