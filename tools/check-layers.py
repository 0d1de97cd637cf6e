#!/usr/bin/env python3
"""Checks that every source includes only headers of its own layer or of the layers below it.

The layers, lowest first: the kit (whose ODBC API part no other layer includes), the client
library, then the platform's support, values, ocsp, http, session and result layers, then the
driver front. Exit status 1 names every include that points up (or sideways into the kit's
ODBC API)."""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
KIT = ("Conversion/", "DSI/", "Support/", "TypeSystem/", "KitCodes.h")
# Folder, the include prefixes it may use besides the standard and third-party headers.
PLATFORM = ["Platform/support/", "Platform/values/", "ocsp/", "Platform/http/", "Platform/session/",
            "Platform/result/"]
BASE = KIT + ("constants/", "caldrix/")
# The client core (libcaldrixclient/lib) stands alone: its own headers and the client library's
# logger and OS layer, never the platform's or the kit's.
LAYERS = {"kit": KIT + ("ODBC/",), "libcaldrixclient/cpp": ("caldrix/", "Support/"),
          "libcaldrixclient/lib": ("caldrix/core/", "caldrix/client/platform/"), "constants": KIT + ("constants/",)}
for i, layer in enumerate(PLATFORM):
    LAYERS[layer.rstrip("/")] = BASE + tuple(PLATFORM[: i + 1])

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def violations():
    for folder, allowed in LAYERS.items():
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".c"):
                continue
            for name in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                local = "/" not in name   # a header beside the source
                if not local and not name.startswith(allowed):
                    yield f"{path.relative_to(ROOT)}: includes \"{name}\""


def main():
    found = list(violations())
    for line in found:
        print(line)
    print(f"{len(found)} includes point up a layer" if found else "every include points down or stays level")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
