#!/usr/bin/env bash
# Makes the throwaway certificates of the loopback stand-ins in DIR (once):
#   ca.pem                       the sandbox CA (the deployment's CA bundle)
#   server.pem / server.key      localhost, signed by the sandbox CA
#   wronghost.pem / wronghost.key another host name, signed by the sandbox CA
#   untrusted.pem / untrusted.key localhost, signed by a CA nobody trusts
set -euo pipefail
dir=${1:?usage: make_certs.sh DIR}
mkdir -p "$dir"
cd "$dir"
[ -s server.pem ] && [ -s wronghost.pem ] && [ -s untrusted.pem ] && exit 0

exec 9>.lock
flock 9
[ -s server.pem ] && [ -s wronghost.pem ] && [ -s untrusted.pem ] && exit 0

make_ca() { # name subject
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 \
        -keyout "$1.key" -out "$1.pem" -subj "$2" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        2>/dev/null
}
make_leaf() { # name host ca
    openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
    printf 'subjectAltName=DNS:%s,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" >"$1.ext"
    if [ "$2" != localhost ]; then
        printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" >"$1.ext"
    fi
    openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial \
        -days 3650 -sha256 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}

make_ca ca "/CN=Network TEST sandbox CA"
make_ca otherca "/CN=Untrusted test CA"
make_leaf server localhost ca
make_leaf wronghost wronghost.invalid ca
make_leaf untrusted localhost otherca
echo "certificates made in $dir"
