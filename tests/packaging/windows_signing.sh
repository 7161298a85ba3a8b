#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A release's signing, with a certificate made for the test: a build for
# Windows configured with NOCTURO_SIGN must ship signed programs in the zip
# and the setup, a signed setup, and a setup that writes a signed
# uninstaller. An unsigned program must fail the same check.
#   windows_signing.sh SOURCE BUILD UNSIGNED.EXE
set -euo pipefail
source=$(realpath "$1") build=$2 unsigned=$(realpath "$3")
mkdir -p "$build"
build=$(realpath "$build")
keys="$build/keys"
rm -rf "$keys" && mkdir -p "$keys"

failed() {
    echo "FAIL: $*" >&2
    exit 1
}

openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=Nocturo test signer" \
    -addext extendedKeyUsage=codeSigning -keyout "$keys/key.pem" -out "$keys/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$keys/key.pem" -in "$keys/cert.pem" -out "$keys/signer.pfx" \
    -passout pass:test-only
printf 'test-only' >"$keys/pass"
cat >"$keys/sign" <<EOF
#!/usr/bin/env bash
set -euo pipefail
osslsigncode sign -pkcs12 "$keys/signer.pfx" -readpass "$keys/pass" -h sha256 -n Nocturo \\
    -in "\$1" -out "\$1.signed" >/dev/null
mv "\$1.signed" "\$1"
EOF

signed() {
    osslsigncode verify -CAfile "$keys/cert.pem" -in "$1" 2>&1 | grep -q '^Signature verification: ok'
}
signed "$unsigned" && failed "an unsigned program passes as signed"

cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" \
    -DNOCTURO_WERROR=ON -DNOCTURO_TESTS=OFF -DNOCTURO_SIGN="bash $keys/sign" >/dev/null
cmake --build "$build" --target windows_packages >/dev/null
zip=$(ls "$build"/nocturo-*-windows-x86_64.zip)
setup=$(ls "$build"/nocturo-*-windows-x86_64-setup.exe)

unpacked="$build/unpacked"
rm -rf "$unpacked" && mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
for program in nocturo.exe nocturo-cli.exe; do
    signed "$unpacked/$program" || failed "the zip's $program is not signed"
done
signed "$setup" || failed "the setup is not signed"

# What the setup writes, in a prefix of the test's own.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEARCH=win64
# Wine's own menu builder mirrors each shortcut and file type on this
# machine's desktop, outside the prefix and on a time of its own: not here.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
rm -rf "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -i >/dev/null 2>&1
wine "$setup" /S || failed "the signed setup ended with $?"
folder=$(winepath -u "$(wine cmd /c echo '%LOCALAPPDATA%' 2>/dev/null | tr -d '\r')\\Programs\\Nocturo")
for program in nocturo.exe nocturo-cli.exe uninstall.exe; do
    signed "$folder/$program" || failed "the installed $program is not signed"
done
echo "signing test: all passed"
