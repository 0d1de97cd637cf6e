#!/usr/bin/env bash
# Shows what the driver does so far: it logs in to the local service emulator through the
# unixODBC driver manager, runs a few statements there and disconnects.
set -euo pipefail
build=$1
repo=$(cd "$(dirname "$0")/.." && pwd)
lib="$(cd "$build" && pwd)/lib/libcaldrixodbc.so"
echo
echo "Caldrix ODBC driver built: $lib"

work=$(mktemp -d)
emulator_pid=""
cleanup() {
    if [ -n "$emulator_pid" ]; then
        kill "$emulator_pid" 2>/dev/null || true
        wait "$emulator_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The emulator on a free loopback port; its first line tells where it listens.
mkfifo "$work/ready"
/usr/bin/python3 "$repo/tools/emulator/emulator.py" --port 0 --config "$repo/tools/emulator/demo-config.json" \
    --pki-dir "$work/pki" --parent-pid $$ > "$work/ready" 2> "$work/emulator.err" &
emulator_pid=$!
if ! read -r -t 60 ready < "$work/ready"; then
    echo "The service emulator did not start:"; cat "$work/emulator.err"; exit 1
fi
port=$(sed -n 's/.* port=\([0-9]*\).*/\1/p' <<< "$ready")
ca=$(sed -n 's/.* ca_file=\([^ ]*\).*/\1/p' <<< "$ready")
echo "Service emulator listening on 127.0.0.1:$port (TLS, test CA $ca)"

# A private driver-manager configuration: the driver, one DSN, and driver-wide settings.
export ODBCSYSINI="$work" ODBCINI="$work/odbc.ini" CX_DRIVER_CONFIG="$work/caldrix.ini"
: > "$work/odbcinst.ini"
: > "$work/odbc.ini"
printf '[Driver]\nLogLevel=0\nDisableOCSPCheck=true\n' > "$work/caldrix.ini"
printf '[CaldrixDemo]\nDescription=Caldrix ODBC driver\nDriver=%s\n' "$lib" > "$work/driver.tmpl"
printf '[caldrix_demo]\nDriver=CaldrixDemo\nSERVER=127.0.0.1\nPORT=%s\nACCOUNT=demo\nUID=demo\nPWD=demo-password\nCABundleFile=%s\n' \
    "$port" "$ca" > "$work/dsn.tmpl"
odbcinst -i -d -f "$work/driver.tmpl" > /dev/null
odbcinst -i -s -l -f "$work/dsn.tmpl" > /dev/null

echo
echo "isql -v caldrix_demo (log in as user demo, then quit):"
if output=$(echo quit | isql -v caldrix_demo 2>&1) && grep -q "Connected!" <<< "$output"; then
    echo "  connected and disconnected"
else
    echo "$output"; exit 1
fi
echo
echo "isql -v caldrix_demo: a table made, filled and read back on the service:"
printf '%s\n' "create table demo_people (id integer, name varchar(20))" \
    "insert into demo_people values (1, 'Ada'), (2, 'Grace'), (3, 'Edsger')" \
    "select id, name from demo_people order by id" "select * from nowhere" quit |
    isql -v -b -m12 caldrix_demo 2>&1 | sed 's/^/  /'
echo
echo "isql -v caldrix_demo: the catalog (help lists the tables, help demo_people its columns):"
printf '%s\n' "help" "help demo_people" quit | isql -v -b -m12 caldrix_demo 2>&1 | cut -c1-100 | sed 's/^/  /'
echo
echo "isql -v with a wrong password (the service refuses the login):"
wrong=$(echo quit | isql -v caldrix_demo demo not-the-password 2>&1 || true)
grep -m1 '^\[28000\]' <<< "$wrong" | sed 's/^/  /' || echo "  $wrong"
echo
echo "What it does: settings, logging, errors; the ODBC handles; login with a password, MFA passcode"
echo "or OAuth token, commit/rollback/autocommit, logout; statements on the service: SELECT of every"
echo "service type, DML row counts, prepared statements with parameters, cancel and query time-outs;"
echo "the catalog functions; PUT and GET of files to S3 and Azure stages; browser, identity-provider"
echo "and key-pair logins with the identity-token cache and the session heartbeat."
