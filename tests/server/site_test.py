#!/usr/bin/env python3
"""The page's files as a browser gets them from grimbolya-server: the right
type, caching that lets a new build replace an old one, 304 for a copy that
is still good, the precompressed copy when the browser takes it, HEAD and GET
only, and nothing outside the site however the path is written.

    site_test.py GRIMBOLYA_SERVER
"""
import gzip
import os
import socket
import sys
import time

from server_fixture import Server, check, finish, make_site

PROGRAM = os.path.abspath(sys.argv[1])


def raw_request(server, text):
    """A request sent byte for byte, as no library would rewrite it; the status line."""
    with socket.create_connection((server.host, server.port), timeout=10) as s:
        s.sendall(text.encode("latin-1"))
        answer = b""
        while b"\r\n" not in answer:
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
    return answer.split(b"\r\n", 1)[0].decode("latin-1")


def main():
    site, files = make_site()
    server = Server(PROGRAM, site)
    try:
        cases = [  # path, type, cache-control, body
            ("/", "text/html; charset=utf-8", "no-cache", files["index.html"]),
            ("/index.html", "text/html; charset=utf-8", "no-cache", files["index.html"]),
            ("/grimbolya.wasm", "application/wasm", "no-cache", files["grimbolya.wasm"]),
            ("/grimbolya.js", "text/javascript; charset=utf-8", "no-cache", files["grimbolya.js"]),
            ("/sw.js", "text/javascript; charset=utf-8", "no-cache", files["sw.js"]),
            ("/app.0123abcd.js", "text/javascript; charset=utf-8", "public, max-age=31536000, immutable",
             files["app.0123abcd.js"]),
            ("/style.css", "text/css; charset=utf-8", "no-cache", files["style.css"]),
            ("/docs/", "text/html; charset=utf-8", "no-cache", files["docs/index.html"]),
            ("/index.html?invite=K7QX3M", "text/html; charset=utf-8", "no-cache", files["index.html"]),
        ]
        for path, content_type, cache, body in cases:
            status, headers, got = server.get(path)
            check(status == 200 and headers.get("content-type") == content_type and
                  headers.get("cache-control") == cache and got == body and "etag" in headers and
                  headers.get("x-content-type-options") == "nosniff",
                  f"GET {path}: 200, {content_type}, {cache} ({status} {headers.get('content-type')} "
                  f"{headers.get('cache-control')})")

        # A copy still good: 304 with nothing in it; a stale one: the file.
        _, headers, _ = server.get("/index.html")
        tag = headers["etag"]
        status, headers, body = server.get("/index.html", {"If-None-Match": tag})
        check(status == 304 and body == b"" and headers.get("etag") == tag, f"If-None-Match with its tag: 304 ({status})")
        status, _, _ = server.get("/index.html", {"If-None-Match": '"stale", ' + tag})
        check(status == 304, "the tag among others: 304")
        status, _, body = server.get("/index.html", {"If-None-Match": '"stale"'})
        check(status == 200 and body == files["index.html"], "another tag: 200 and the file")
        # A new build replaces the file: a new tag, the new bytes.
        time.sleep(0.01)
        with open(os.path.join(site, "index.html"), "wb") as f:
            f.write(b"<!DOCTYPE html><title>GRIMBOLYA 2</title>\n")
        status, headers, body = server.get("/index.html", {"If-None-Match": tag})
        check(status == 200 and headers["etag"] != tag and b"GRIMBOLYA 2" in body, "a new build: its new bytes")

        # The precompressed copy when the browser takes gzip, the plain file when not.
        status, headers, body = server.get("/grimbolya.js", {"Accept-Encoding": "gzip, deflate, br"})
        check(status == 200 and headers.get("content-encoding") == "gzip" and gzip.decompress(body) == files["grimbolya.js"]
              and headers.get("content-type") == "text/javascript; charset=utf-8" and
              "accept-encoding" in headers.get("vary", "").lower(), "Accept-Encoding gzip: the .gz copy, typed as the file")
        gzip_tag = headers["etag"]
        status, headers, body = server.get("/grimbolya.js", {"Accept-Encoding": "gzip;q=0, br"})
        check(status == 200 and "content-encoding" not in headers and body == files["grimbolya.js"],
              "gzip refused (q=0) and no .br: the plain file")
        check(headers["etag"] != gzip_tag, "the plain file and its gzip copy have tags of their own")
        status, headers, body = server.get("/index.html", {"Accept-Encoding": "gzip"})
        check(status == 200 and "content-encoding" not in headers, "no .gz copy: the plain file")
        with open(os.path.join(site, "grimbolya.js.br"), "wb") as f:
            f.write(b"brotli bytes")
        status, headers, body = server.get("/grimbolya.js", {"Accept-Encoding": "gzip, br"})
        check(headers.get("content-encoding") == "br" and body == b"brotli bytes", "a .br copy when br is taken")

        # HEAD: the headers and the length, no body.
        status, headers, body = server.get("/grimbolya.js", method="HEAD")
        check(status == 200 and body == b"" and headers.get("content-length") == str(len(files["grimbolya.js"])),
              "HEAD: the length, no body")
        for method in ("POST", "PUT", "DELETE", "OPTIONS"):
            status, headers, _ = server.get("/index.html", method=method)
            check(status == 405 and headers.get("allow") == "GET, HEAD", f"{method}: 405 with Allow")

        # Nothing outside the site, however the path is written.
        outside = ["/../secret.txt", "/..%2f..%2fetc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/leak.txt",
                   "/outside/secret.txt", "/docs/../../etc/passwd", "//etc/passwd", "/%2e%2e%5c%2e%2e%5cetc%5cpasswd",
                   "/index.html%00", "/nothing-here.html", "/docs"]
        for path in outside:
            line = raw_request(server, f"GET {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            check(line == "HTTP/1.1 404 Not Found", f"GET {path}: 404 ({line})")
        status, _, body = server.get("/healthz")
        check(status == 200 and body == b"ok\n", "/healthz still answers")
        metrics = server.metrics()
        check(metrics.get('grimbolya_refusals_total{reason="bad_path"}') == len(outside), "/metrics: each counted as bad_path")
        check(metrics.get('grimbolya_refusals_total{reason="method_not_allowed"}') == 4,
              "/metrics: each other method counted")
    finally:
        server.stop()
    finish()


main()
