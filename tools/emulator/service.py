"""The service side of the emulator: its endpoints and the control API that tests drive."""

import json
import urllib.parse

from server import CONTROL_PREFIX, Reply, decode_body_json, envelope


class Service:
    """Routes service requests to endpoints and control requests to their operations.

    Endpoint modules register (method, path) -> function(request) -> Reply, and may add control
    operations and a reset hook of their own.
    """

    def __init__(self, server_ref, config):
        self._server = server_ref          # a callable giving the EmulatorServer
        self.config = config
        self._endpoints = {}
        self._prefix_endpoints = []
        self._controls = {}
        self._reset_hooks = []
        self.endpoint("POST", "/incidents/v2/create-incident",
                      lambda request: Reply.json(envelope()))
        self.endpoint("POST", "/enqueue", lambda request: Reply.json({"accepted": True}))
        self.endpoint_prefix("/echo", self._echo)
        self.control_op("POST", "reset", self._control_reset)
        self.control_op("GET", "requests", self._control_requests)
        self.control_op("GET", "counters", self._control_counters)
        self.control_op("POST", "faults", self._control_faults)
        self.control_op("GET", "faults", lambda query, body: self._server().faults.describe())

    # --- registration ------------------------------------------------------------------------

    def endpoint(self, method, path, function):
        self._endpoints[(method, path)] = function

    def endpoint_prefix(self, prefix, function):
        self._prefix_endpoints.append((prefix, function))

    def control_op(self, method, name, function):
        """function(query_pairs_dict, body_json) -> JSON-serializable result."""
        self._controls[(method, name)] = function

    def on_reset(self, hook):
        self._reset_hooks.append(hook)

    # --- dispatch ----------------------------------------------------------------------------

    def route(self, request):
        function = self._endpoints.get((request["method"], request["path"]))
        if function is None:
            for prefix, candidate in self._prefix_endpoints:
                if request["path"] == prefix or request["path"].startswith(prefix + "/"):
                    function = candidate
                    break
        if function is None:
            return Reply.json(envelope(None, False, 404, "no such endpoint: %s %s"
                                       % (request["method"], request["path"])), 404)
        return function(request)

    def control(self, method, path, query, raw):
        name = path[len(CONTROL_PREFIX):]
        function = self._controls.get((method, name))
        if function is None:
            return Reply.json({"error": "unknown control %s %s" % (method, path)}, 404)
        try:
            params = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
            result = function(params, decode_body_json(raw))
        except (ValueError, KeyError, TypeError, AttributeError) as error:
            return Reply.json({"error": "%s: %s" % (type(error).__name__, error)}, 400)
        return Reply.json({"ok": True} if result is None else result)

    # --- endpoints ---------------------------------------------------------------------------

    @staticmethod
    def _echo(request):
        """Answers with what arrived, in the service envelope."""
        body = request["body"]
        try:
            parsed = json.loads(body) if body else None
        except ValueError:
            parsed = None
        shown = {key: request[key] for key in ("method", "path", "query", "params", "headers",
                                               "body", "content_encoding")}
        shown["json"] = parsed
        return Reply.json(envelope(shown))

    # --- control operations ------------------------------------------------------------------

    def _control_reset(self, query, body):
        server = self._server()
        server.recorder.reset()
        server.faults.clear()
        for hook in self._reset_hooks:
            hook()

    def _control_requests(self, query, body):
        return {"requests": self._server().recorder.requests(query.get("path"))}

    def _control_counters(self, query, body):
        return self._server().recorder.counters()

    def _control_faults(self, query, body):
        """{"path": P, "steps": [step, ...]} replaces the script of path P."""
        path = body["path"]
        steps = body.get("steps", [])
        if not isinstance(path, str) or not isinstance(steps, list):
            raise ValueError("faults need a path text and a list of steps")
        self._server().faults.set(path, steps)
