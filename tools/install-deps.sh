#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ccache
  unixodbc unixodbc-dev odbcinst
  libcurl4-openssl-dev libssl-dev openssl zlib1g-dev
  picojson-dev libcjson-dev
  python3 python3-pyodbc python3-cryptography
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # The fetch benchmark compares the kit with the SQLite ODBC driver.
  libsqliteodbc
  # Result values: the conversion tests run in a fixed zone with daylight saving.
  tzdata
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
