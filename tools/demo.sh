#!/usr/bin/env bash
# Shows what the driver does so far.
set -euo pipefail
build=$1
lib="$build/lib/libcaldrixodbc.so"
echo
echo "Caldrix ODBC driver built: $lib"
echo "What it does so far: its foundation (settings, logging, errors and messages, identifiers)."
echo "It does not yet answer ODBC calls; the next steps add the ODBC entry points and the login."
