"""Queries that keep running: for a number of result polls, or for a time.

A query that runs for a time holds each request (the query request and every poll) open until
it ends, it is aborted, or the hold passes, whichever comes first; a query that runs for polls
answers each request at once. Every wait is bounded by the hold, itself at most MAX_HOLD.
"""

import threading
import time

MAX_HOLD_SECONDS = 30.0
MAX_RUN_SECONDS = 3600.0
ABORTED, FINISHED, RUNNING = "aborted", "finished", "running"


class RunningQuery:
    def __init__(self, query_id, body, request_id, polls, seconds, hold, code):
        self.query_id = query_id
        self.body = body
        self.request_id = request_id
        self.polls = polls                       # result polls left, or None
        self.deadline = None if seconds is None else time.monotonic() + min(seconds,
                                                                            MAX_RUN_SECONDS)
        self.hold = min(max(hold, 0.0), MAX_HOLD_SECONDS)
        self.code = code                         # "333333" or "333334"
        self.aborted = False


class RunningQueries:
    def __init__(self):
        self._changed = threading.Condition()
        self._queries = {}

    def reset(self):
        with self._changed:
            for query in self._queries.values():
                query.aborted = True
            self._queries.clear()
            self._changed.notify_all()

    def start(self, query):
        with self._changed:
            self._queries[query.query_id] = query
        return query

    def find(self, query_id):
        with self._changed:
            return self._queries.get(query_id)

    def wait(self, query, is_poll):
        """ABORTED, FINISHED (the caller then runs the query) or RUNNING, after holding the
        request as the query's kind says; an ended query is forgotten."""
        with self._changed:
            if is_poll and query.polls is not None:
                query.polls -= 1
            hold_end = time.monotonic() + query.hold
            while True:
                state = self._state(query)
                if state != RUNNING:
                    self._queries.pop(query.query_id, None)
                    return state
                now = time.monotonic()
                if query.deadline is None or now >= hold_end:
                    return RUNNING
                self._changed.wait(min(hold_end, query.deadline) - now)

    @staticmethod
    def _state(query):
        if query.aborted:
            return ABORTED
        if query.polls is not None:
            return FINISHED if query.polls <= 0 else RUNNING
        return FINISHED if time.monotonic() >= query.deadline else RUNNING

    def abort(self, request_id):
        """Marks the running query of that request id aborted; False when there is none."""
        with self._changed:
            for query in self._queries.values():
                if request_id and query.request_id == request_id and not query.aborted:
                    query.aborted = True
                    self._changed.notify_all()
                    return True
            return False
