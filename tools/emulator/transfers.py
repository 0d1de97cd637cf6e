"""PUT and GET: the service answers the command with a transfer description that points at a
stage the test configured (an s3rver or azurite it started), and the client moves the files.

Control API:
  POST stage  {"stageInfo": {...}, "files": [names for GET], "masterKey": Base64, "override": {...}}
              stageInfo is sent as given ("creds" included); a GET lists "files" (default: the
              names the PUTs of this stage stored); "override" replaces members of every
              reply's "data" (hostile replies: "localLocation", "src_locations", ...).
  GET  stage  {"commands": [every PUT/GET text answered], "stored": [names PUT stored]}
"""
import base64
import glob
import os
import re
import threading

import replies
from server import Reply, envelope

PUT = re.compile(r"^\s*put\s+'?file://(?P<path>[^'\s]+)'?\s+'?@(?P<stage>[^'\s]+)'?(?P<options>.*)$",
                 re.IGNORECASE | re.DOTALL)
GET = re.compile(r"^\s*get\s+'?@(?P<stage>[^'\s]+)'?\s+'?file://(?P<path>[^'\s]+)'?(?P<options>.*)$",
                 re.IGNORECASE | re.DOTALL)
OPTION = re.compile(r"(\w+)\s*=\s*'?([^'\s]+)'?")
COMPRESSED_SUFFIXES = (".gz", ".bz2", ".zst", ".br", ".deflate", ".raw_deflate", ".orc", ".parquet")


def is_transfer(sql):
    return bool(re.match(r"^\s*(put|get)\s", sql, re.IGNORECASE))


class TransferEndpoints:
    def __init__(self, service):
        self._lock = threading.Lock()
        self._reset()
        service.control_op("POST", "stage", self._control_stage)
        service.control_op("GET", "stage", lambda query, body: self._describe())
        service.on_reset(self._reset)

    def _reset(self):
        with self._lock:
            self._stage = None
            self._commands = []
            self._stored = []

    def _control_stage(self, query, body):
        with self._lock:
            self._stage = dict(body)
            self._stage.setdefault("masterKey", base64.b64encode(os.urandom(16)).decode())
        return {"ok": True}

    def _describe(self):
        with self._lock:
            return {"commands": list(self._commands), "stored": list(self._stored)}

    def answer(self, sql, query_id):
        """The reply for a PUT or GET text."""
        with self._lock:
            self._commands.append(sql)
            stage = self._stage
            if stage is None:
                return Reply.json(envelope({"sqlState": "02000", "queryId": query_id}, False, "002003",
                                           "Stage does not exist or not authorized."))
            material = {"queryStageMasterKey": stage["masterKey"], "queryId": query_id, "smkId": 4711}
            put, get = PUT.match(sql), GET.match(sql)
            if put:
                options = {k.upper(): v for k, v in OPTION.findall(put.group("options"))}
                data = {"command": "UPLOAD", "src_locations": [put.group("path")],
                        "encryptionMaterial": material}
                if "AUTO_COMPRESS" in options:
                    data["autoCompress"] = options["AUTO_COMPRESS"].upper() == "TRUE"
                if "OVERWRITE" in options:
                    data["overwrite"] = options["OVERWRITE"].upper() == "TRUE"
                if "PARALLEL" in options:
                    data["parallel"] = int(options["PARALLEL"])
                if "SOURCE_COMPRESSION" in options:
                    data["sourceCompression"] = options["SOURCE_COMPRESSION"]
                self._remember_upload(put.group("path"), data.get("autoCompress", True))
            elif get:
                names = stage.get("files", self._stored)
                data = {"command": "DOWNLOAD", "src_locations": list(names),
                        "encryptionMaterial": [dict(material) for _ in names],
                        "localLocation": get.group("path")}
            else:
                return Reply.json(envelope({"sqlState": "42601", "queryId": query_id}, False, "001003",
                                           "SQL compilation error: cannot read the file command."))
            data["stageInfo"] = stage["stageInfo"]
            data["queryId"] = query_id
            data.update(stage.get("override", {}))
        return Reply.json(envelope(data))

    def _remember_upload(self, pattern, auto_compress):
        """The names a PUT stores (as the client names them), for a later GET."""
        for path in sorted(glob.glob(pattern)):
            if not os.path.isfile(path):
                continue
            name = os.path.basename(path)
            if auto_compress and not name.endswith(COMPRESSED_SUFFIXES):
                name += ".gz"
            if name not in self._stored:
                self._stored.append(name)
