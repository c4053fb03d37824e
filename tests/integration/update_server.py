"""HTTPS server for the updater tests, on a loopback port of its own choosing.

Serves files under --root with a few ways of misbehaving, chosen by the path's first part:
/files/<p> as is, /redirect/<p> and /to-http/<p> through a redirect to https or plain http,
/short/<p> announcing the whole length but closing half-way, /stall/<p> stopping half-way,
/slow/<p> in ten pieces half a second apart, /status/<code> with that status. Prints "PORT <n>" once it listens.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    root = os.path.realpath(args.root)

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def file_bytes(self, rel):
            path = os.path.realpath(os.path.join(root, rel))
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                return None
            with open(path, "rb") as f:
                return f.read()

        def do_GET(self):
            kind, _, rest = self.path.lstrip("/").partition("/")
            port = self.server.server_address[1]
            if kind in ("redirect", "to-http"):
                scheme = "https" if kind == "redirect" else "http"
                self.send_response(302)
                self.send_header("Location", f"{scheme}://127.0.0.1:{port}/files/{rest}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if kind == "status":
                body = b"status body"
                self.send_response(int(rest))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            data = self.file_bytes(rest)
            if data is None:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if kind == "files":
                self.wfile.write(data)
            elif kind == "short":
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
            elif kind == "slow":
                step = max(1, len(data) // 10)
                for i in range(0, len(data), step):
                    self.wfile.write(data[i : i + step])
                    self.wfile.flush()
                    time.sleep(0.5)
            elif kind == "stall":
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                time.sleep(3600)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
