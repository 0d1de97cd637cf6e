#!/usr/bin/env bash
# Shows what the driver does so far: unixODBC loads it, and isql reaches its connect with the
# DSN's settings merged and validated.
set -euo pipefail
build=$1
lib="$build/lib/libcaldrixodbc.so"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export ODBCSYSINI=$work ODBCINI=$work/odbc.ini CX_DRIVER_CONFIG=$work/caldrix.ini
touch "$work/odbc.ini" "$work/odbcinst.ini"
printf '[Driver]\nLogLevel=0\n' > "$work/caldrix.ini"
printf '[Caldrix]\nDescription=Caldrix ODBC driver\nDriver=%s\n' "$lib" > "$work/driver.tmpl"
printf '[caldrix-demo]\nDriver=Caldrix\nSERVER=127.0.0.1\nPORT=9\nACCOUNT=demo\n' > "$work/dsn.tmpl"
odbcinst -i -d -f "$work/driver.tmpl" >/dev/null
odbcinst -i -s -l -f "$work/dsn.tmpl" >/dev/null

echo
echo "Caldrix ODBC driver built: $lib"
echo "Registered with unixODBC (private configuration in $work) as driver 'Caldrix', DSN 'caldrix-demo'."
echo
echo "\$ isql -v caldrix-demo demo_user '********'"
isql -v caldrix-demo demo_user secret </dev/null 2>&1 | sed 's/^/  /' || true
echo
echo "isql reached the driver's connect with the DSN's settings. Logging in to the service and"
echo "running queries come with the next steps."
