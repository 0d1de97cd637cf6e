#!/usr/bin/env bash
# Makes a throw-away PKI for tests in DIR: root CA -> intermediate CA -> server leaf for
# 127.0.0.1 and localhost, plus a delegated OCSP signer issued by the intermediate and two more
# leaves for the same names that the emulator's OCSP responder calls revoked and unknown.
#   tools/make-test-pki.sh DIR [OCSP_PORT]
# Files in DIR:
#   ca.pem            the root, the one certificate clients trust
#   intermediate.pem  the intermediate CA
#   server.pem        the leaf alone          server.key  its key
#   chain.pem         leaf + intermediate, what the server presents
#   ocsp-signer.pem   delegated OCSP signer   ocsp-signer.key
#   revoked.pem, revoked.key, revoked-chain.pem   a leaf the responder reports revoked
#   unknown.pem, unknown.key, unknown-chain.pem   a leaf the responder does not know
#   root.key, intermediate.key                    the CA keys (the responder signs with them)
# The leaves' and the intermediate's AIA point at http://127.0.0.1:OCSP_PORT/ (default 8999, a
# placeholder where nothing listens).
# Running it again on a complete DIR does nothing; concurrent runs on one DIR are safe.
# Keys stay in DIR, mode 0600.
set -euo pipefail

dir=${1:?usage: make-test-pki.sh DIR [OCSP_PORT]}
ocsp_port=${2:-8999}

complete() {
  [ -s "$1/ca.pem" ] && [ -s "$1/chain.pem" ] && [ -s "$1/server.key" ] && [ -s "$1/ocsp-signer.pem" ] &&
    [ -s "$1/revoked-chain.pem" ] && [ -s "$1/unknown-chain.pem" ]
}
complete "$dir" && exit 0

# Made in a private folder beside DIR and renamed into place, so that tests starting at the
# same time on one DIR never see half a PKI.
umask 077
parent=$(dirname "$dir")
mkdir -p "$parent"
work=$(mktemp -d "$parent/.pki.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
days=3650
subj_prefix="/O=Caldrix Test PKI"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

cat > ext.cnf <<EOF
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[intermediate]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
authorityInfoAccess = OCSP;URI:http://127.0.0.1:${ocsp_port}/

[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
authorityInfoAccess = OCSP;URI:http://127.0.0.1:${ocsp_port}/

[ocsp]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = OCSPSigning
noCheck = ignored
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF

# Serial numbers are random so that two PKIs made one after the other never share one.
serial() { echo "0x$(openssl rand -hex 8)"; }

key root.key
openssl req -new -x509 -key root.key -subj "$subj_prefix/CN=Caldrix Test Root CA" -days $days \
  -set_serial "$(serial)" -extensions root -config ext.cnf -out ca.pem 2>/dev/null

issue() {   # name, issuer cert, issuer key, subject CN, extension section
  key "$1.key"
  openssl req -new -key "$1.key" -subj "$subj_prefix/CN=$4" -out "$1.csr" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$2" -CAkey "$3" -set_serial "$(serial)" -days $days \
    -extfile ext.cnf -extensions "$5" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr"
}

issue intermediate ca.pem root.key "Caldrix Test Intermediate CA" intermediate
issue server intermediate.pem intermediate.key "127.0.0.1" leaf
issue ocsp-signer intermediate.pem intermediate.key "Caldrix Test OCSP Signer" ocsp
issue revoked intermediate.pem intermediate.key "Caldrix Test Revoked Server" leaf
issue unknown intermediate.pem intermediate.key "Caldrix Test Unknown Server" leaf
cat server.pem intermediate.pem > chain.pem
cat revoked.pem intermediate.pem > revoked-chain.pem
cat unknown.pem intermediate.pem > unknown-chain.pem
rm -f ext.cnf
chmod 600 ./*.key
chmod 644 ./*.pem
chmod 700 "$work"
cd /
# rename(2) replaces a missing or empty DIR at once; when another run got there first, keep its PKI.
if ! mv -T "$work" "$dir" 2>/dev/null; then
  complete "$dir" || mv -f "$work"/* "$dir"/
fi
