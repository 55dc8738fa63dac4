"""HTTPS stand-in for the OpenAI Responses and Anthropic Messages services on 127.0.0.1.

It listens on the port it is given, or on one the kernel picks when that is 0, and prints "READY <port>".
Every POST is appended to requests.jsonl (path, headers, body). Replies come from replies.json, a list of
{"status", "body", "delay"} taken front first; an empty list answers 500.
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time

folder, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
lock = threading.Lock()


def next_reply():
    path = os.path.join(folder, "replies.json")
    with lock:
        try:
            with open(path, encoding="utf-8") as handle:
                replies = json.load(handle)
        except FileNotFoundError:
            replies = []
        if not replies:
            return {"status": 500, "body": "no reply scripted", "delay": 0}
        reply = replies.pop(0)
        with open(path + ".tmp", "w", encoding="utf-8") as handle:
            json.dump(replies, handle)
        os.replace(path + ".tmp", path)
        return reply


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        reply = next_reply()
        time.sleep(reply.get("delay", 0))
        record = {"path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()}, "body": body}
        with lock:
            with open(os.path.join(folder, "requests.jsonl"), "a", encoding="utf-8") as handle:
                handle.write(json.dumps(record) + "\n")
        payload = reply["body"].encode("utf-8")
        self.send_response(reply["status"])
        self.send_header("Content-Type", reply.get("contentType", "application/json"))
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def log_message(self, *arguments):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(f"READY {server.server_address[1]}", flush=True)
server.serve_forever()
