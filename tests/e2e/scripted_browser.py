#!/usr/bin/python3
"""A browser for the tests, installed first on PATH as `xdg-open`: it opens the sign-on address
the driver hands it at the emulator (trusting CX_TEST_BROWSER_CA), and delivers the one-time
token to the driver's redirect port the way CX_TEST_BROWSER says:

  get     GET /?token=<percent-encoded token>
  form    a form POST whose body is token=<percent-encoded token>
  cors    an OPTIONS preflight from the sign-on page's origin, then on the same connection a POST
          of {"token": ..., "consent": true}
  closed  nothing at all (the user closed the browser)

Each address it is asked to open is appended to CX_TEST_BROWSER_LOG."""
import json
import os
import socket
import ssl
import sys
import urllib.parse
import urllib.request

SECONDS = 20


def deliver(port, requests):
    with socket.create_connection(("127.0.0.1", port), timeout=SECONDS) as connection:
        for request in requests:
            connection.sendall(request.encode())
            connection.recv(65536)


def main():
    address = sys.argv[1]
    with open(os.environ["CX_TEST_BROWSER_LOG"], "a") as log:
        log.write(address + "\n")
    mode = os.environ.get("CX_TEST_BROWSER", "get")
    if mode == "closed":
        return
    context = ssl.create_default_context(cafile=os.environ["CX_TEST_BROWSER_CA"])
    with urllib.request.urlopen(address, context=context, timeout=SECONDS) as reply:
        page = json.load(reply)
    port = urllib.parse.urlsplit(page["redirect"]).port
    token = page["token"]
    if mode == "get":
        deliver(port, ["GET /?token=%s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % urllib.parse.quote(token, safe="")])
    elif mode == "form":
        body = "token=" + urllib.parse.quote(token, safe="")
        deliver(port, ["POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                       "Content-Length: %d\r\n\r\n%s" % (len(body), body)])
    elif mode == "cors":
        parts = urllib.parse.urlsplit(address)
        origin = "%s://%s" % (parts.scheme, parts.netloc)
        body = json.dumps({"token": token, "consent": True}, separators=(",", ":"))
        deliver(port, ["OPTIONS / HTTP/1.1\r\nAccess-Control-Request-Method: POST\r\n"
                       "Access-Control-Request-Headers: content-type\r\nOrigin: %s\r\n\r\n" % origin,
                       "POST / HTTP/1.1\r\nContent-Type: application/json\r\nOrigin: %s\r\n"
                       "Content-Length: %d\r\n\r\n%s" % (origin, len(body), body)])
    else:
        raise SystemExit("unknown browser mode " + mode)


if __name__ == "__main__":
    main()
