#!/usr/bin/env bash
# Runs CMD with nginx serving icons on a free loopback port: a GET of
# /flatfile?lf-0-NAME answers the file NAME of the served folder (404 when it
# is missing). The test writes the files it needs into that folder, named by
# OV3D_ICON_WWW; OV3D_ICON_PORT is the port. Without nginx the variables are
# not set and the test fails.
#
#   icon_server.sh CMD...
set -uo pipefail

dir=$(mktemp -d)
chmod 755 "$dir"
cleanup() {
  [[ -f "$dir/nginx.pid" ]] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null
  [[ -n "${pid:-}" ]] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
  rm -rf "$dir"
}
trap cleanup EXIT

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

if command -v nginx >/dev/null; then
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    port_taken "$port" || break
  done
  mkdir -p "$dir/www" "$dir/temp"
  cat >"$dir/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$port;
    root $dir/www;
    location = /flatfile {
      default_type application/octet-stream;
      try_files /\$args =404;
    }
  }
}
CONF
  nginx -p "$dir" -c "$dir/nginx.conf" >"$dir/nginx.out" 2>&1 &
  pid=$!
  for _ in $(seq 1 50); do
    if port_taken "$port"; then
      export OV3D_ICON_PORT=$port OV3D_ICON_WWW=$dir/www
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n "${OV3D_ICON_PORT:-}" ]] || { echo "icon_server: nginx did not start:" >&2; cat "$dir/nginx.out" >&2; }
else
  echo "icon_server: nginx is not installed (scripts/install-deps installs it)" >&2
fi

"$@"
