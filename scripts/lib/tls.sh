# Shared by scripts/run and the tests' TLS front (sourced, not run): a test certificate
# authority and server certificates made afresh with openssl, and nginx (Debian's nginx-light)
# in front of a reference server, so that the tool meets https as a customer does. Nothing made
# here is ever committed: the private keys live only in the folder given.

# qx_tls_certificates DIR: in DIR, ca.pem (the test CA, the file [Servers] CAFile names) and
# one key and certificate per case a customer may meet:
#   good       signed by the CA for 127.0.0.1 and localhost
#   untrusted  the same names, signed by itself (no CA the tool trusts)
#   expired    signed by the CA for the same names, valid only in 2020
#   otherhost  signed by the CA for update.example.jp only
qx_tls_certificates() {
  local dir="$1" name
  mkdir -p "$dir/ca-db" && chmod 700 "$dir" || return 1
  : >"$dir/ca-db/index.txt"
  echo 01 >"$dir/ca-db/serial"
  cat >"$dir/ca.cnf" <<EOF
[ca]
default_ca = test_ca
[test_ca]
dir = $dir/ca-db
database = \$dir/index.txt
serial = \$dir/serial
new_certs_dir = \$dir
default_md = sha256
policy = any_name
unique_subject = no
copy_extensions = none
[any_name]
commonName = supplied
[server]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = \$ENV::QX_TLS_NAMES
EOF
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
    -subj "/CN=QX test CA" -addext "basicConstraints=critical,CA:true" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null || return 1
  for name in good expired otherhost; do
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -subj "/CN=$name" -keyout "$dir/$name.key" -out "$dir/$name.csr" 2>/dev/null || return 1
  done
  local dates=(-days 30) names="IP:127.0.0.1,DNS:localhost"
  for name in good expired otherhost; do
    case "$name" in
    expired) dates=(-startdate 20200101000000Z -enddate 20201231000000Z) ;;
    otherhost) dates=(-days 30) names="DNS:update.example.jp" ;;
    esac
    QX_TLS_NAMES="$names" openssl ca -batch -notext -config "$dir/ca.cnf" -extensions server \
      -cert "$dir/ca.pem" -keyfile "$dir/ca.key" "${dates[@]}" \
      -in "$dir/$name.csr" -out "$dir/$name.pem" 2>/dev/null || return 1
  done
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
    -subj "/CN=untrusted" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout "$dir/untrusted.key" -out "$dir/untrusted.pem" 2>/dev/null || return 1
}

# qx_tls_browser_trust HOME CA: the browsers' engine (Chromium, which reads the NSS store
# HOME/.pki/nssdb, not the system's store of libcurl) trusts the CA certificate file CA, for a
# tool started with that HOME.
qx_tls_browser_trust() {
  local db="$1/.pki/nssdb"
  mkdir -p "$db" || return 1
  [ -f "$db/cert9.db" ] || certutil -N -d "sql:$db" --empty-password || return 1
  certutil -A -d "sql:$db" -n "QX test CA" -t "C,," -i "$2"
}

# qx_tls_config DIR BACKEND GOOD [UNTRUSTED EXPIRED OTHERHOST]: DIR/nginx.conf, one loopback
# port per certificate, every request passed on to the reference server on port BACKEND as it
# came (the Host the client asked for, X-Forwarded-Proto https), replies streamed unbuffered so
# that ranges, stalls and cut bodies reach the tool as the server sends them. One process, no
# daemon: whoever starts it stops it.
qx_tls_config() {
  local dir="$1" backend="$2" name port
  shift 2
  mkdir -p "$dir/temp" || return 1
  {
    cat <<EOF
daemon off;
master_process off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 512; }
http {
  access_log $dir/access.log;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  client_max_body_size 200m;
  proxy_http_version 1.1;
  proxy_buffering off;
  proxy_request_buffering off;
  proxy_read_timeout 600s;
  proxy_send_timeout 600s;
  proxy_set_header Host \$http_host;
  proxy_set_header X-Forwarded-Proto https;
  proxy_set_header Connection "";
  proxy_redirect off;
EOF
    for name in good untrusted expired otherhost; do
      port="${1:-}"
      shift || true
      [ -n "$port" ] || continue
      cat <<EOF
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $dir/$name.pem;
    ssl_certificate_key $dir/$name.key;
    location / { proxy_pass http://127.0.0.1:$backend; }
  }
EOF
    done
    echo "}"
  } >"$dir/nginx.conf"
}

# qx_start_tls_front DIR BACKEND PORT: the certificates and a front with the good certificate
# on PORT for the reference server on BACKEND, stopped by qx_stop_servers with the servers.
qx_start_tls_front() {
  local dir="$1" backend="$2" port="$3" front
  if qx_listening "$port"; then
    echo "port $port is already taken; choose another with QX_TLS_PORT" >&2
    return 1
  fi
  rm -rf "$dir"
  qx_tls_certificates "$dir" && qx_tls_config "$dir" "$backend" "$port" || {
    echo "the test certificates could not be made (openssl)" >&2
    return 1
  }
  setsid nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" >"$dir/nginx.out" 2>&1 &
  front=$!
  qx_servers+=("$front")
  qx_came_up "$front" "$port" && return 0
  echo "nginx did not come up on port $port; its output:" >&2
  cat "$dir/nginx.out" "$dir/error.log" >&2 2>/dev/null
  return 1
}
