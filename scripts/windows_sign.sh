#!/usr/bin/env bash
# Signs Windows programs in place with Authenticode (SHA-256) through osslsigncode: the certificate
# and its key come from a PKCS#12 file, its password from a file (never from a command line, where
# `ps` would show it), and a time stamp from an RFC 3161 server when one is named. The packaging
# script (scripts/windows_package.sh -c ... -w ...) runs it on the program, and NSIS on the
# uninstaller and the installer; docs/releasing.md says how to sign a release.
#
# Usage: scripts/windows_sign.sh program.exe...
#   VYX_SIGN_PKCS12          the certificate and key (PKCS#12, .p12 or .pfx)
#   VYX_SIGN_PASSWORD_FILE   a file whose first line is the PKCS#12 password
#   VYX_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamping server (optional; signatures without a
#                            time stamp stop verifying when the certificate expires)
#
# Everything it says goes to standard error; it never prints the password or the key.
set -euo pipefail
exec >&2

: "${VYX_SIGN_PKCS12:?VYX_SIGN_PKCS12 must name the PKCS#12 certificate}"
: "${VYX_SIGN_PASSWORD_FILE:?VYX_SIGN_PASSWORD_FILE must name the file holding its password}"
[ -r "$VYX_SIGN_PKCS12" ] || { echo "cannot read the certificate $VYX_SIGN_PKCS12"; exit 1; }
[ -r "$VYX_SIGN_PASSWORD_FILE" ] ||
  { echo "cannot read the password file $VYX_SIGN_PASSWORD_FILE"; exit 1; }
[ $# -ge 1 ] || { echo "usage: $0 program.exe..."; exit 2; }

timestamp=()
[ -z "${VYX_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$VYX_SIGN_TIMESTAMP_URL")

for program in "$@"; do
  signed="$program.signed"
  rm -f "$signed"
  if ! osslsigncode sign -pkcs12 "$VYX_SIGN_PKCS12" -readpass "$VYX_SIGN_PASSWORD_FILE" \
    -h sha256 -n "USB Manager for VYX" "${timestamp[@]}" -in "$program" -out "$signed" >/dev/null; then
    rm -f "$signed"
    echo "osslsigncode could not sign $program"
    exit 1
  fi
  chmod --reference="$program" "$signed"
  mv -f "$signed" "$program"
  echo "signed $program"
done
