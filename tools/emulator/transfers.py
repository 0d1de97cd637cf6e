"""PUT and GET: the service answers the command with a transfer description that points at a
stage the test configured (an s3rver or azurite it started), and the client moves the files.

Control API:
  POST stage  {"stageInfo": {...}, "files": [names for GET], "caFile": path, "override": {...}}
              stageInfo is sent as given ("creds" included); a GET lists "files" (default: the
              names the PUTs of this stage stored); "caFile" is what the emulator trusts when it
              reads a stored file's properties over https; "override" replaces members of every
              reply's "data" (hostile replies: "localLocation", "src_locations", ...).

Every reply carries a master key of its own (a fresh "smkId" per query). A file's key is wrapped
with the master key of the PUT that stored it, and the store keeps that PUT's "queryId" and
"smkId" in the file's material description; a GET looks the description up on the stage and
answers each file with the master key it names.
  GET  stage  {"commands": [every PUT/GET text answered], "stored": [names PUT stored]}
"""
import base64
import glob
import json
import os
import re
import ssl
import threading
import urllib.error
import urllib.parse
import urllib.request

import replies
from server import Reply, envelope

PUT = re.compile(r"^\s*put\s+'?file://(?P<path>[^'\s]+)'?\s+'?@(?P<stage>[^'\s]+)'?(?P<options>.*)$",
                 re.IGNORECASE | re.DOTALL)
GET = re.compile(r"^\s*get\s+'?@(?P<stage>[^'\s]+)'?\s+'?file://(?P<path>[^'\s]+)'?(?P<options>.*)$",
                 re.IGNORECASE | re.DOTALL)
OPTION = re.compile(r"(\w+)\s*=\s*'?([^'\s]+)'?")
COMPRESSED_SUFFIXES = (".gz", ".bz2", ".zst", ".br", ".deflate", ".raw_deflate", ".orc", ".parquet")
FIRST_SMK_ID = 4711


def stored_material_description(stage_info, name, ca_file=None):
    """The material description the stage keeps with a stored file (a dict), or None when the
    file or its description cannot be read."""
    endpoint = stage_info.get("endPoint", "")
    container, _, prefix = stage_info.get("location", "").partition("/")
    if "://" not in endpoint or not container:
        return None
    blob = urllib.parse.quote(prefix + name)
    kind = stage_info.get("locationType")
    if kind == "S3":
        request = urllib.request.Request("%s/%s/%s" % (endpoint, container, blob), method="HEAD")
        header, context = "x-amz-meta-x-amz-matdesc", None
    elif kind == "AZURE":
        sas = stage_info.get("creds", {}).get("AZURE_SAS_TOKEN", "").lstrip("?")
        request = urllib.request.Request("%s/%s/%s/%s?%s" % (endpoint, urllib.parse.quote(
            stage_info.get("storageAccount", "")), container, blob, sas), method="HEAD",
            headers={"x-ms-version": "2021-08-06"})
        header, context = "x-ms-meta-matdesc", ssl.create_default_context(cafile=ca_file)
    else:
        return None
    try:
        with urllib.request.urlopen(request, context=context, timeout=30) as reply:
            description = json.loads(reply.headers.get(header) or "null")
    except (OSError, ValueError, urllib.error.URLError):
        return None
    return description if isinstance(description, dict) else None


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
            self._master_keys = {}   # (queryId, smkId) -> Base64 master key, of every reply
            self._next_smk_id = FIRST_SMK_ID

    def _control_stage(self, query, body):
        with self._lock:
            self._stage = dict(body)
        return {"ok": True}

    def _fresh_material(self, query_id):
        with self._lock:
            smk_id = self._next_smk_id
            self._next_smk_id += 1
            key = base64.b64encode(os.urandom(16)).decode()
            self._master_keys[(query_id, smk_id)] = key
        return {"queryStageMasterKey": key, "queryId": query_id, "smkId": smk_id}

    def _material_of_stored(self, stage, name, query_id):
        """The material a GET gives for one file: the master key its description names, or a
        fresh one for a file this emulator did not see stored (it cannot be decrypted)."""
        description = stored_material_description(stage["stageInfo"], name, stage.get("caFile"))
        if description is not None:
            try:
                known = (description.get("queryId"), int(description.get("smkId")))
            except (TypeError, ValueError):
                known = None
            with self._lock:
                key = self._master_keys.get(known)
            if key is not None:
                return {"queryStageMasterKey": key, "queryId": known[0], "smkId": known[1]}
        return self._fresh_material(query_id)

    def _describe(self):
        with self._lock:
            return {"commands": list(self._commands), "stored": list(self._stored)}

    def answer(self, sql, query_id):
        """The reply for a PUT or GET text."""
        with self._lock:
            self._commands.append(sql)
            stage = self._stage
            stored = list(self._stored)
        if stage is None:
            return Reply.json(envelope({"sqlState": "02000", "queryId": query_id}, False, "002003",
                                       "Stage does not exist or not authorized."))
        put, get = PUT.match(sql), GET.match(sql)
        if put:
            options = {k.upper(): v for k, v in OPTION.findall(put.group("options"))}
            data = {"command": "UPLOAD", "src_locations": [put.group("path")],
                    "encryptionMaterial": self._fresh_material(query_id)}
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
            names = list(stage.get("files", stored))
            data = {"command": "DOWNLOAD", "src_locations": names,
                    "encryptionMaterial": [self._material_of_stored(stage, name, query_id) for name in names],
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
            with self._lock:
                if name not in self._stored:
                    self._stored.append(name)
