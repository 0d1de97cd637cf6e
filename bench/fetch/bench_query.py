"""Fetch throughput of the driver against the service emulator, side by side with the SQLite
ODBC driver reading the same rows from a SQLite file: bench_fetch (bound row arrays of 1,000 and
SQLGetData per cell) and pyodbc fetchall. Measures, never asserts.

    /usr/bin/python3 bench/fetch/bench_query.py [--build build-release] [--rows 1000000]
        [--memory-limit 64] [--chunk-rows 20000] [--under "valgrind --tool=callgrind"]

The emulator seeds a 10-column table (integers, decimals, a double, short texts, timestamps);
bench_fetch --fill copies it through the driver into the SQLite file, so both sides read the
same values. Every reader runs in a process of its own, so each peak resident set is its own.
The driver's reads run twice: with the query replies turning its bulk converters off (row arrays
converted value by value) and on.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))

from emulator_fixture import Emulator  # noqa: E402

sys.path.insert(0, os.path.join(REPO, "tools", "emulator"))
from queries import DEFAULT_PARAMETERS  # noqa: E402

SQLITE_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"
ACCOUNT, USER, PASSWORD = "benchacct", "bench", "Bench-Secret-1"


def emulator_config(rows, memory_limit, chunk_rows, bulk_fetching):
    seed = ("with recursive c(x) as (select 1 union all select x + 1 from c where x < %d) "
            "insert into million select x, x %% 100000, (x * 7 %% 10000000) / 100.0, "
            "(x %% 50000) / 4.0, x * 0.25 + 0.125, 'row-' || x, printf('%%08x', x * 2654435761 %% 4294967296), "
            "substr('abcdefghijklmnop', 1 + x %% 16), "
            "strftime('%%Y-%%m-%%d %%H:%%M:%%f', 1600000000 + x * 37, 'unixepoch'), "
            "strftime('%%Y-%%m-%%d %%H:%%M:%%f', 1500000000 + x * 1.5, 'unixepoch') from c" % rows)
    return {
        "accounts": {ACCOUNT: {"users": {USER: {"password": PASSWORD, "database": "DB",
                                                "schema": "PUBLIC", "warehouse": "WH"}}}},
        "session": {"parameters": [{"name": "CLIENT_MEMORY_LIMIT", "value": memory_limit}]},
        "sql": ["create table million (id number(18,0), i1 integer, dec1 number(12,2), "
                "dec2 number(12,2), d1 double, s1 varchar(16), s2 varchar(16), s3 varchar(16), "
                "ts1 timestamp_ntz(3), ts2 timestamp_ntz(3))", seed],
        # Every query reply says whether the driver converts row arrays with its bulk converters.
        "query": {"chunk_rows": chunk_rows,
                  "parameters": DEFAULT_PARAMETERS + [{"name": "ODBC_USE_BULK_FETCHING", "value": bulk_fetching}]},
    }


# The pyodbc reader, run in a child process: prints one JSON line of its figures.
PYODBC_READER = r"""
import json, resource, sys, time
import pyodbc
connection = pyodbc.connect(sys.argv[1], autocommit=True)
cursor = connection.cursor()
start = time.perf_counter()
cursor.execute("SELECT * FROM million")
executed = time.perf_counter()
rows = cursor.fetchall()
fetched = time.perf_counter()
print(json.dumps({"rows": len(rows), "execute": executed - start, "fetch": fetched - executed,
                  "peak_mb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024}))
"""


def run(args, env):
    subprocess.run(args, env=env, check=True)


def pyodbc_read(name, connection_string, env):
    out = subprocess.run(["/usr/bin/python3", "-c", PYODBC_READER, connection_string], env=env,
                         check=True, capture_output=True, text=True).stdout
    figures = json.loads(out.strip().splitlines()[-1])
    figures["rate"] = figures["rows"] / figures["fetch"]
    print("%-10s %-22s %9d rows  execute %7.3f s  fetch %7.3f s %11.0f rows/s  peak %d MB"
          % (name, "pyodbc fetchall", figures["rows"], figures["execute"], figures["fetch"],
             figures["rate"], figures["peak_mb"]), flush=True)
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(REPO, "build-release"))
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--memory-limit", type=int, default=64, help="CLIENT_MEMORY_LIMIT, MB")
    parser.add_argument("--chunk-rows", type=int, default=20000)
    parser.add_argument("--under", default="",
                        help="a profiler command line the bench_fetch measurement runs under, "
                             "e.g. \"valgrind --tool=callgrind\"; pyodbc is then left out")
    options = parser.parse_args()
    bench_fetch = os.path.join(options.build, "bin", "bench_fetch")
    driver = os.path.join(options.build, "lib", "libcaldrixodbc.so")
    folder = tempfile.mkdtemp(prefix="cx-bench-query-")
    try:
        with open(os.path.join(folder, "caldrix.ini"), "w") as f:
            # The emulator's test certificates name no reachable OCSP responder.
            f.write("[Driver]\nLogLevel=0\nDisableOCSPCheck=true\n")
        with open(os.path.join(folder, "odbcinst.ini"), "w") as f:
            f.write("[CxDriver]\nDriver=%s\n[SQLiteBench]\nDriver=%s\n" % (driver, SQLITE_DRIVER))
        open(os.path.join(folder, "odbc.ini"), "w").close()
        env = dict(os.environ, CX_DRIVER_CONFIG=os.path.join(folder, "caldrix.ini"),
                   ODBCSYSINI=folder, ODBCINI=os.path.join(folder, "odbc.ini"))
        sqlite_file = os.path.join(folder, "million.db")
        # One emulator with the bulk converters off (every array converted value by value) and
        # one with them on, seeded alike; the SQLite copy is filled from the first.
        for bulk_fetching in (False, True):
            start = time.perf_counter()
            with Emulator(config=emulator_config(options.rows, options.memory_limit,
                                                 options.chunk_rows, bulk_fetching)) as emulator:
                print("--- bulk converters %s --- emulator seeded with %d rows in %.1f s; "
                      "CLIENT_MEMORY_LIMIT %d MB, chunks of %d rows"
                      % ("on" if bulk_fetching else "off (value by value)", options.rows,
                         time.perf_counter() - start, options.memory_limit, options.chunk_rows), flush=True)
                attributes = ("SERVER=127.0.0.1;PORT=%d;ACCOUNT=%s;UID=%s;PWD=%s;CABundleFile=%s"
                              % (emulator.port, ACCOUNT, USER, PASSWORD, emulator.ca_file))
                common = [bench_fetch, "--target", "emulator", "--driver", driver, "--connect",
                          attributes, "--sqlite-file", sqlite_file]
                if not bulk_fetching:
                    run(common + ["--fill"], env)
                run(options.under.split() + common, env)
                if options.under:
                    continue
                driver_py = pyodbc_read("driver", "DRIVER={CxDriver};" + attributes, env)
                if not bulk_fetching:
                    sqlite_py = pyodbc_read("SQLite", "DRIVER={SQLiteBench};StepAPI=1;Database=" + sqlite_file,
                                            env)
                print("fetch ratio driver/SQLite: pyodbc fetchall %.2fx (target 1x)"
                      % (driver_py["rate"] / sqlite_py["rate"]))
    finally:
        shutil.rmtree(folder, True)


if __name__ == "__main__":
    main()
