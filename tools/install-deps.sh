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
  # The storage clients' tests run the object-store emulators from npm.
  nodejs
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

# npm: Debian's own package, unless the installed nodejs brings its npm along.
if ! command -v npm >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm
fi

# The object-store emulators, pinned by the lock file, into tools/storage-emulators/node_modules.
emulators="$(cd "$(dirname "$0")" && pwd)/storage-emulators"
if [ ! -x "$emulators/node_modules/.bin/s3rver" ] || [ ! -x "$emulators/node_modules/.bin/azurite" ] ||
   [ "$emulators/package-lock.json" -nt "$emulators/node_modules/.package-lock.json" ]; then
  echo "installing the storage emulators"
  (cd "$emulators" && npm ci --no-audit --no-fund --loglevel=error)
fi
