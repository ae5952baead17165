#!/bin/bash
# Throw-away authorities and server certificates for the HTTPS tests, made
# fresh in DIR (P-256 keys, so it takes a fraction of a second):
#   ca.pem                 the test authority (ca.key, its key)
#   bueno.pem, .key        signed by ca, for 127.0.0.1, ::1 and localhost
#   vencido.pem, .key      the same names, signed by ca, expired yesterday
#   otro-host.pem, .key    signed by ca, for otro-servidor.invalid only
#   autofirmado.pem, .key  the right names, signed by itself
#   cadena.pem, .key       signed by an intermediate authority that ca signed;
#                          the file holds the certificate, then the intermediate's
#   otra-ca.pem            an authority that signed none of them
# Keys are mode 0600, as the server wants them.
set -euo pipefail
dir=${1:?usage: make-test-pki.sh DIR}
mkdir -p "$dir"
cd "$dir"
umask 077

cat > pki.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = placeholder
[ext_ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ext_intermediate]
basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ext_server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,IP:::1,DNS:localhost
[ext_other_host]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:otro-servidor.invalid
[ca]
default_ca = ca_test
[ca_test]
database = index.txt
new_certs_dir = emitidos
serial = serial
default_md = sha256
policy = policy_any
unique_subject = no
email_in_dn = no
[policy_any]
commonName = supplied
CNF
rm -rf emitidos index.txt* serial*
mkdir emitidos
: > index.txt
echo 01 > serial

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1"; }
stamp() { date -u -d "$1" +%Y%m%d%H%M%SZ; }

authority() {   # NAME CN
  key "$1.key"
  openssl req -config pki.cnf -new -x509 -key "$1.key" -out "$1.pem" -days 3 -subj "/CN=$2" -extensions ext_ca
}

signed() {   # NAME CN EXTENSIONS START END [ISSUER]
  local issuer=${6:-ca}
  key "$1.key"
  openssl req -config pki.cnf -new -key "$1.key" -out "$1.csr" -subj "/CN=$2"
  openssl ca -config pki.cnf -batch -notext -cert "$issuer.pem" -keyfile "$issuer.key" -in "$1.csr" -out "$1.pem" \
    -extensions "$3" -startdate "$(stamp "$4")" -enddate "$(stamp "$5")" 2>/dev/null
  rm -f "$1.csr"
}

authority ca "Autoridad de prueba Zuldar"
authority otra-ca "Otra autoridad de prueba"
signed bueno localhost ext_server "-1 hour" "+2 days"
signed vencido localhost ext_server "-3 days" "-1 day"
signed intermedia "Autoridad intermedia de prueba" ext_intermediate "-1 hour" "+3 days"
signed cadena localhost ext_server "-1 hour" "+2 days" intermedia
cat intermedia.pem >> cadena.pem
signed otro-host otro-servidor.invalid ext_other_host "-1 hour" "+2 days"
key autofirmado.key
openssl req -config pki.cnf -new -x509 -key autofirmado.key -out autofirmado.pem -days 2 -subj "/CN=localhost" \
  -extensions ext_server
chmod 0644 ./*.pem
