#!/usr/bin/env bash
# Starts the real peers of the HTTP tests on loopback ports chosen free at run
# time: nginx serving small files, squid requiring Basic, squid requiring
# Digest (both forwarding to that nginx), and microsocks as a SOCKS 5 proxy.
# Two peers need fixed ports: nginx with TLS on 443 (secure connections always
# use 443) and a second microsocks on 1080 (a SOCKS port of 0 means 1080).
# They listen on addresses of their own in 127.0.0.0/8, so only a listener on
# the wildcard address of those ports can be in their way.
#
#   peers.sh run CMD...   start the peers, run CMD with their ports in the
#                         environment, stop them, exit with CMD's status
#   peers.sh start DIR [PEER...]
#                         start them (or only the named ones: nginx,
#                         nginx-tls, squid, socks), write their variables to
#                         DIR/env
#   peers.sh stop DIR     stop what "start DIR" started
#
# A peer that cannot start is left out and reported: its variable is not set,
# and the tests that need it fail. The user and password of both squids:
# alice / s3cret. The TLS certificate is self-signed, made for this run in a
# 0700 folder; its file is handed to the tests so they can tell "refused as
# untrusted" from "nobody listening".
set -uo pipefail

readonly wait_steps=200 # each 0.1 s: no peer gets more than 20 s to come up (a loaded machine)
readonly tls_address=127.0.44.3
readonly socks_default_address=127.0.44.4

# port_taken PORT [ADDRESS]
port_taken() { (exec 3<>"/dev/tcp/${2:-127.0.0.1}/$1") 2>/dev/null; }

# Below the kernel's usual range for outgoing connections (32768 and up),
# which the other tests' connections take their local ports from.
free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 12000))
    port_taken "$port" || { echo "$port"; return 0; }
  done
  return 1
}

wait_listening() {
  local port=$1 pid=$2 address=$3
  for _ in $(seq 1 "$wait_steps"); do
    port_taken "$port" "$address" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# wait_gone PID: waits for a process told to end, and kills it when it lingers.
wait_gone() {
  for _ in $(seq 1 "$wait_steps"); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null
}

# start_peer NAME VARIABLE VALUE ADDRESS PORT COMMAND...: runs COMMAND in the
# background and records VARIABLE=VALUE once it listens on ADDRESS:PORT.
start_peer() {
  local name=$1 variable=$2 value=$3 address=$4 port=$5
  shift 5
  if port_taken "$port" "$address"; then
    echo "peers: $name cannot start: $address:$port is taken" >&2
    return
  fi
  "$@" >"$dir/$name.out" 2>&1 &
  local pid=$!
  echo "$pid" >>"$dir/pids"
  if wait_listening "$port" "$pid" "$address"; then
    echo "export $variable=$value" >>"$dir/env"
  else
    echo "peers: $name did not start:" >&2
    cat "$dir/$name.out" >&2
    # One still starting would hold its pid file against the next try.
    kill "$pid" 2>/dev/null
    wait_gone "$pid"
  fi
}

# on_free_port VARIABLE COMMAND...: runs COMMAND with a port found free as its
# last argument, and again with another when the peer did not come up: a port
# found free can be taken by someone else before the peer binds it.
on_free_port() {
  local variable=$1 port
  shift
  for _ in 1 2 3; do
    port=$(free_port) || return
    "$@" "$port"
    grep -q "^export $variable=" "$dir/env" && return
  done
}

# need COMMAND...: true when every command is installed, else says which is not.
need() {
  local missing=0
  for program in "$@"; do
    if ! command -v "$program" >/dev/null; then
      echo "peers: $program is not installed (scripts/install-deps installs it)" >&2
      missing=1
    fi
  done
  return "$missing"
}

start_nginx() {
  local port=$1
  mkdir -p "$dir/www" "$dir/nginx-temp"
  head -c 2048 /dev/urandom >"$dir/www/small.bin"
  head -c 16384 /dev/urandom >"$dir/www/medium.bin"
  cat >"$dir/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $dir/nginx-temp/body;
  proxy_temp_path $dir/nginx-temp/proxy;
  fastcgi_temp_path $dir/nginx-temp/fastcgi;
  uwsgi_temp_path $dir/nginx-temp/uwsgi;
  scgi_temp_path $dir/nginx-temp/scgi;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$port;
    root $dir/www;
  }
}
CONF
  start_peer nginx OV3D_NGINX_PORT "$port" 127.0.0.1 "$port" nginx -p "$dir" -c "$dir/nginx.conf"
}

start_nginx_tls() {
  local tls="$dir/tls"
  mkdir -m 700 "$tls"
  if ! openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=$tls_address" -addext "subjectAltName=IP:$tls_address" \
    -keyout "$tls/key.pem" -out "$tls/cert.pem" >"$dir/openssl.out" 2>&1; then
    echo "peers: no certificate for nginx-tls:" >&2
    cat "$dir/openssl.out" >&2
    return
  fi
  mkdir -p "$dir/www" "$dir/nginx-tls-temp"
  echo "secret page" >"$dir/www/tls.txt"
  cat >"$dir/nginx-tls.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $dir/nginx-tls.pid;
error_log $dir/nginx-tls-error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $dir/nginx-tls-temp/body;
  proxy_temp_path $dir/nginx-tls-temp/proxy;
  fastcgi_temp_path $dir/nginx-tls-temp/fastcgi;
  uwsgi_temp_path $dir/nginx-tls-temp/uwsgi;
  scgi_temp_path $dir/nginx-tls-temp/scgi;
  server {
    listen $tls_address:443 ssl;
    ssl_certificate $tls/cert.pem;
    ssl_certificate_key $tls/key.pem;
    root $dir/www;
  }
}
CONF
  start_peer nginx-tls OV3D_NGINX_TLS_HOST "$tls_address" "$tls_address" 443 nginx -p "$dir" -c "$dir/nginx-tls.conf"
  echo "export OV3D_NGINX_TLS_CERT=$tls/cert.pem" >>"$dir/env"
}

start_squid() {
  local scheme=$1 variable=$2 port=$3 helper
  if [[ $scheme == basic ]]; then
    printf 'alice:%s\n' "$(openssl passwd -apr1 s3cret)" >"$dir/basic.passwd"
    helper="/usr/lib/squid/basic_ncsa_auth $dir/basic.passwd"
  else
    printf 'alice:s3cret\n' >"$dir/digest.passwd"
    helper="/usr/lib/squid/digest_file_auth $dir/digest.passwd"
  fi
  cat >"$dir/squid-$scheme.conf" <<CONF
http_port 127.0.0.1:$port
pid_filename $dir/squid-$scheme.pid
cache_log $dir/squid-$scheme-cache.log
access_log none
cache deny all
shutdown_lifetime 0 seconds
auth_param $scheme program $helper
auth_param $scheme realm ov3d-test
auth_param $scheme children 1
acl authenticated proxy_auth REQUIRED
http_access allow authenticated
http_access deny all
CONF
  chmod a+rX "$dir" "$dir"/*.passwd "$dir"/squid-*.conf
  start_peer "squid-$scheme" "$variable" "$port" 127.0.0.1 "$port" squid -N -f "$dir/squid-$scheme.conf"
  # squid tells why in its own log.
  grep -q "^export $variable=" "$dir/env" || tail -n 5 "$dir/squid-$scheme-cache.log" >&2 2>/dev/null
}

start_socks() {
  local port=$1
  start_peer socks OV3D_SOCKS_PORT "$port" 127.0.0.1 "$port" microsocks -i 127.0.0.1 -p "$port"
}

start_socks_default() {
  start_peer socks-default OV3D_SOCKS_DEFAULT_HOST "$socks_default_address" "$socks_default_address" 1080 \
    microsocks -i "$socks_default_address" -p 1080
}

# wanted PEER: true when PEER is among those asked for (all when none was named).
wanted() {
  [[ ${#peers[@]} -eq 0 ]] && return 0
  local peer
  for peer in "${peers[@]}"; do
    [[ $peer == "$1" ]] && return 0
  done
  return 1
}

start_all() {
  : >"$dir/env"
  : >"$dir/pids"
  chmod 755 "$dir"
  wanted nginx && need nginx && on_free_port OV3D_NGINX_PORT start_nginx
  wanted nginx-tls && need nginx openssl && start_nginx_tls
  if wanted squid && need squid openssl; then
    on_free_port OV3D_SQUID_BASIC_PORT start_squid basic OV3D_SQUID_BASIC_PORT
    on_free_port OV3D_SQUID_DIGEST_PORT start_squid digest OV3D_SQUID_DIGEST_PORT
  fi
  if wanted socks && need microsocks; then
    on_free_port OV3D_SOCKS_PORT start_socks
    start_socks_default
  fi
  return 0
}

stop_all() {
  [[ -f "$dir/pids" ]] || return 0
  while read -r pid; do
    kill "$pid" 2>/dev/null
  done <"$dir/pids"
  while read -r pid; do
    wait_gone "$pid"
  done <"$dir/pids"
  : >"$dir/pids"
}

case "${1:-}" in
run)
  shift
  peers=()
  dir=$(mktemp -d)
  trap 'stop_all; rm -rf "$dir"' EXIT
  start_all
  # shellcheck disable=SC1091
  source "$dir/env"
  "$@"
  exit $?
  ;;
start)
  dir=$2
  peers=("${@:3}")
  mkdir -p "$dir"
  start_all
  ;;
stop)
  dir=$2
  stop_all
  ;;
*)
  echo "usage: $0 run CMD... | start DIR | stop DIR" >&2
  exit 2
  ;;
esac
