#!/usr/bin/env bash
# Makes the throwaway certificates of the loopback stand-ins in DIR (once):
#   ca.pem                       the sandbox CA (the deployment's CA bundle)
#   server.pem / server.key      localhost, signed by the sandbox CA
#   wronghost.pem / wronghost.key another host name, signed by the sandbox CA
#   untrusted.pem / untrusted.key localhost, signed by a CA nobody trusts
# With an address (the line lab's servers host), also:
#   ip-ADDRESS.pem / .key        that address as an IP subjectAltName, signed by the CA
set -euo pipefail
dir=${1:?usage: make_certs.sh DIR [ADDRESS]}
address=${2:-}
mkdir -p "$dir"
cd "$dir"
made() {
    [ -s server.pem ] && [ -s wronghost.pem ] && [ -s untrusted.pem ] &&
        { [ -z "$address" ] || [ -s "ip-$address.pem" ]; }
}
made && exit 0

exec 9>.lock
flock 9
made && exit 0

make_ca() { # name subject
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 \
        -keyout "$1.key" -out "$1.pem" -subj "$2" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        2>/dev/null
}
make_leaf() { # name host ca [subjectAltName]
    openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
    local san="DNS:$2,IP:127.0.0.1"
    [ "$2" = localhost ] || san="DNS:$2"
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "${4:-$san}" >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial \
        -days 3650 -sha256 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}

if [ ! -s server.pem ] || [ ! -s wronghost.pem ] || [ ! -s untrusted.pem ]; then
    make_ca ca "/CN=Network TEST sandbox CA"
    make_ca otherca "/CN=Untrusted test CA"
    make_leaf server localhost ca
    make_leaf wronghost wronghost.invalid ca
    make_leaf untrusted localhost otherca
fi
if [ -n "$address" ]; then
    make_leaf "ip-$address" "$address" ca "IP:$address"
fi
echo "certificates made in $dir"
