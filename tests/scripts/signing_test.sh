#!/usr/bin/env bash
# Signing the Windows release with a throw-away certificate authority, made here with openssl:
# - scripts/windows_package.sh, given the signer's PKCS#12 certificate and a file with its
#   password, signs the program, the uninstaller and the installer, and each verifies with
#   `osslsigncode verify -CAfile` against that authority, and against no other;
# - signing adds the signature and nothing else: the Authenticode digest of the signed program,
#   as osslsigncode calculates it, is the digest of the unsigned program from the same build
#   (calculated here, and checked to agree with osslsigncode on the signed file);
# - the uninstaller is taken from a silent install under Wine, as Windows would write it, beside
#   the installed program, which is the signed one;
# - a wrong password fails the packaging and leaves no installer; the password shows up in no
#   output.
# Without a certificate the installer is unsigned: that is the one scripts/reproducible.sh compares
# between two builds.
#
# Usage: tests/scripts/signing_test.sh
# Builds this machine's Windows build (scripts/windows_common.sh's windows_arch). Exits with 77
# (skipped) only where Wine cannot run that build here.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/windows_common.sh
source "$root/scripts/windows_common.sh"

arch=$(windows_arch) || exit 2
windows_wine_deps "$arch" osslsigncode openssl python3 xvfb xauth || exit $?
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$0" "$@"
fi
echo "signing: $(windows_build_description "$arch")"

scratch=$(mktemp -d)
cleanup() {
  remove_wine_prefix
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The authority, and a code-signing certificate it issued, in a PKCS#12 file under a random
# password kept in a file. A second authority that issued nothing.
ca="$scratch/ca"
mkdir "$ca"
make_authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$ca/$1.key" -out "$ca/$1.pem" 2>/dev/null
}
make_authority authority "VYX test authority"
make_authority stranger "Another test authority"
openssl req -newkey rsa:2048 -nodes -subj "/CN=VYX test signer/O=Example" \
  -keyout "$ca/signer.key" -out "$ca/signer.csr" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
  >"$ca/signer.ext"
openssl x509 -req -in "$ca/signer.csr" -CA "$ca/authority.pem" -CAkey "$ca/authority.key" \
  -CAcreateserial -days 2 -extfile "$ca/signer.ext" -out "$ca/signer.pem" 2>/dev/null
openssl rand -hex 16 >"$ca/password"
password=$(cat "$ca/password")
openssl pkcs12 -export -inkey "$ca/signer.key" -in "$ca/signer.pem" -certfile "$ca/authority.pem" \
  -out "$ca/signer.p12" -passout "file:$ca/password"
echo "not the password" >"$ca/wrong_password"

# The Authenticode SHA-256 digest of a PE file, as signing computes it: the whole file but the
# header's checksum, the certificate table's directory entry and the table itself, padded with
# zeros to a multiple of eight bytes.
authenticode_digest() {
  python3 - "$1" <<'EOF'
import hashlib, struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
optional = pe + 24
magic = struct.unpack_from("<H", data, optional)[0]
checksum = optional + 64
entry = optional + (96 if magic == 0x10B else 112) + 4 * 8
table, size = struct.unpack_from("<II", data, entry)
end = table if size else len(data)
body = data[:checksum] + data[checksum + 4:entry] + data[entry + 8:end]
if not size:
    body += b"\0" * (-len(data) % 8)
print(hashlib.sha256(body).hexdigest().upper())
EOF
}
# The digest that `osslsigncode verify` calculates for a signed file (against the authority: the
# digest is reported whether or not the chain verifies).
osslsigncode_digest() {
  { osslsigncode verify -CAfile "$ca/authority.pem" -in "$1" 2>/dev/null || true; } |
    sed -n 's/^Calculated message digest *: *\([0-9A-F]*\).*/\1/p'
}
# Verifies a file's signature against the authority $2 (authority or stranger).
verifies() { osslsigncode verify -CAfile "$ca/$2.pem" -in "$1" >/dev/null 2>&1; }

package() {
  "$root/scripts/windows_package.sh" -a "$arch" "$@"
}

echo "== unsigned"
mkdir "$scratch/unsigned" "$scratch/signed" "$scratch/wrong"
unsigned_installer=$(package -o "$scratch/unsigned" -p "$scratch/unsigned/vyx_darodi.exe" \
  2>"$scratch/unsigned.log") || { cat "$scratch/unsigned.log"; exit 1; }
for file in "$unsigned_installer" "$scratch/unsigned/vyx_darodi.exe"; do
  ! verifies "$file" authority || fail "$(basename "$file") carries a signature without a certificate"
done

echo "== signed"
signed_installer=$(package -o "$scratch/signed" -p "$scratch/signed/vyx_darodi.exe" \
  -c "$ca/signer.p12" -w "$ca/password" 2>"$scratch/signed.log") ||
  { cat "$scratch/signed.log"; exit 1; }
program="$scratch/signed/vyx_darodi.exe"
for file in "$program" "$signed_installer"; do
  verifies "$file" authority || fail "$(basename "$file") does not verify against the authority"
  ! verifies "$file" stranger || fail "$(basename "$file") verifies against another authority"
done
! grep -qF "$password" "$scratch/signed.log" ||
  fail "the password shows in the packaging's output"

echo "== signing adds the signature and nothing else"
unsigned_digest=$(authenticode_digest "$scratch/unsigned/vyx_darodi.exe")
signed_digest=$(osslsigncode_digest "$program")
[ -n "$signed_digest" ] || fail "osslsigncode calculates no digest for the signed program"
[ "$(authenticode_digest "$program")" = "$signed_digest" ] ||
  fail "the digest calculated here disagrees with osslsigncode's on the signed program"
[ "$unsigned_digest" = "$signed_digest" ] ||
  fail "the signed program's digest $signed_digest is not the unsigned program's $unsigned_digest"
[ "$(authenticode_digest "$unsigned_installer")" != "$(authenticode_digest "$signed_installer")" ] ||
  fail "the signed installer packs the same as the unsigned one"

echo "== the installed uninstaller and program"
loader=$(windows_loader "$arch")
make_wine_prefix /usr/lib/wine/wine64 win64
timeout 120 "$loader" "$signed_installer" /S || fail "the silent install ended with status $?"
timeout 120 /usr/lib/wine/wineserver -w || fail "Wine's processes did not end"
if [ "$arch" = i686 ]; then program_files='Program Files (x86)'; else program_files='Program Files'; fi
folder="$wine_prefix/drive_c/$program_files/USB Manager for VYX"
if [ -f "$folder/uninstall.exe" ]; then
  verifies "$folder/uninstall.exe" authority || fail "the uninstaller does not verify against the authority"
  ! verifies "$folder/uninstall.exe" stranger || fail "the uninstaller verifies against another authority"
else
  fail "no uninstall.exe in $folder"
fi
cmp -s "$folder/vyx_darodi.exe" "$program" || fail "the installed program is not the signed one"

echo "== a wrong password"
if out=$(package -o "$scratch/wrong" -c "$ca/signer.p12" -w "$ca/wrong_password" 2>"$scratch/wrong.log"); then
  fail "packaging with a wrong password succeeded: $out"
fi
[ -z "$(ls -A "$scratch/wrong")" ] || fail "a failed signing left $(ls -A "$scratch/wrong")"

if [ "$failures" -ne 0 ]; then
  echo "signing: $failures failed"
  exit 1
fi
echo "signing: passed"
