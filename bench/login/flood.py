#!/usr/bin/env python3
"""One address floods POST "/login" with fresh user names while one real
salesperson logs in again and again from another address.

    flood.py PORT [SECONDS] [LOOPS]

Prints the real user's logins per second (and what else it got), and the
flood's answers by status. The loopback addresses stand for devices: the
flood comes from 127.0.0.2, the salesperson from 127.0.0.3."""
import http.client
import json
import sys
import threading
import time
from collections import Counter

port = int(sys.argv[1])
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
loops = int(sys.argv[3]) if len(sys.argv) > 3 else 64
stop = threading.Event()
lock = threading.Lock()
flood = Counter()
real = Counter()


def post(conn, name, password):
    body = json.dumps({"username": name, "password": password})
    conn.request("POST", "/login", body, {"Content-Type": "application/json"})
    answer = conn.getresponse()
    answer.read()
    return answer.status


def flooder(n):
    conn, i = None, 0
    while not stop.is_set():
        try:
            if conn is None:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60,
                                                  source_address=("127.0.0.2", 0))
            status = post(conn, "flood %d %d" % (n, i), "x")
        except (OSError, http.client.HTTPException):
            conn, status = None, "closed"
        i += 1
        with lock:
            flood[status] += 1


def salesperson():
    while not stop.is_set():
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60, source_address=("127.0.0.3", 0))
        try:
            status = post(conn, "Maria Silva", "maria123")
        except (OSError, http.client.HTTPException):
            status = "closed"
        conn.close()
        real[status] += 1


threads = [threading.Thread(target=flooder, args=(n,)) for n in range(loops)]
for t in threads:
    t.start()
time.sleep(1)  # the flood under way
user = threading.Thread(target=salesperson)
started = time.monotonic()
user.start()
time.sleep(seconds)
stop.set()
user.join()
elapsed = time.monotonic() - started
for t in threads:
    t.join()
print("real user: %.2f logins/s (%s)" % (real[200] / elapsed, dict(real)))
print("flood (%d loops): %s" % (loops, dict(flood)))
