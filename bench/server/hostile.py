#!/usr/bin/env python3
"""Peak memory of tolvane-server under hostile load, and what an ordinary client meets meanwhile.

    hostile.py SERVER_BINARY WORK_DIR [SECONDS]

Each scenario runs against a fresh server on loopback (SQLite store) with 2,000 users, and
prints the server's peak resident memory (VmHWM) and the latency of an ordinary client's
filtered get, issued back to back throughout:
  (a) 1,000 half-sent requests held open (from ten loopback addresses, 100 each);
  (b) 64 clients sending 10 MB nested bodies without a credential, for SECONDS (30);
  (c) 2,000 listings with random sets of filter names, by an administrator's token.
Every loop is bounded in count and time, and only loopback addresses are used.
"""
import json
import os
import random
import socket
import statistics
import subprocess
import sys
import threading
import time
import urllib.request


def start(server, work, name):
    data = os.path.join(work, name)
    token = subprocess.run([server, "init", data], check=True, capture_output=True, text=True).stdout.strip()
    users = [{"id": str(100000 + i), "email": f"user{i}@example.org", "role": "agent" if i % 3 else "user",
              "status": "active", "name": f"User {i}"} for i in range(2000)]
    with open(os.path.join(work, "users.json"), "w") as f:
        json.dump(users, f)
    subprocess.run([server, "import", data, "users", os.path.join(work, "users.json")], check=True,
                   capture_output=True)
    log = open(os.path.join(work, name + ".log"), "w")
    proc = subprocess.Popen([server, "serve", "--data", data, "--port", "0", "--sender", "bench@example.org"],
                            stdout=subprocess.PIPE, stderr=log, text=True, env={**os.environ, "TOLVANE_API_TOKEN": token})
    line = proc.stdout.readline()
    port = int(line.rsplit(":", 1)[1])
    return proc, port, token


def peak_mb(proc):
    with open(f"/proc/{proc.pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


class Ordinary(threading.Thread):
    """An ordinary client's filtered get, back to back, until stopped."""

    def __init__(self, port, token):
        super().__init__(daemon=True)
        self.url = f"http://127.0.0.1:{port}/database.php?path=users/get/&email=user7%40example.org"
        self.token = token
        self.times, self.failures, self.stop = [], 0, threading.Event()

    def run(self):
        while not self.stop.is_set() and len(self.times) < 100000:
            req = urllib.request.Request(self.url, headers={"Authorization": "Bearer " + self.token})
            t = time.perf_counter()
            try:
                with urllib.request.urlopen(req, timeout=10) as r:
                    r.read()
                self.times.append((time.perf_counter() - t) * 1000)
            except Exception:
                self.failures += 1
            time.sleep(0.01)

    def report(self):
        if not self.times:
            return f"ordinary get: no answer ({self.failures} failures)"
        q = statistics.quantiles(self.times, n=100) if len(self.times) > 2 else [max(self.times)] * 99
        return (f"ordinary get: {len(self.times)} answered, {self.failures} failed, "
                f"p50 {q[49]:.1f} ms, p99 {q[98]:.1f} ms")


def half_sent(port, seconds):
    held = []
    for i in range(1000):
        s = socket.socket()
        s.bind((f"127.0.0.{10 + i % 10}", 0))
        try:
            s.connect(("127.0.0.1", port))
            s.sendall(b"POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"email\"")
        except OSError:
            pass
        held.append(s)
    time.sleep(seconds)
    for s in held:
        s.close()


def nested_bodies(port, seconds):
    deadline = time.time() + seconds
    chunk = b"[" * 65536
    head = (b"POST /database.php?path=users/post/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            b"Content-Length: 10485760\r\n\r\n")

    def client(n):
        rounds = 0
        while time.time() < deadline and rounds < 10000:
            rounds += 1
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                    s.sendall(head)
                    for _ in range(160):  # 10 MB
                        s.sendall(chunk)
            except OSError:
                pass

    threads = [threading.Thread(target=client, args=(n,), daemon=True) for n in range(64)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(seconds + 30)


def filter_churn(port, token):
    rng = random.Random(7)
    for i in range(100 if os.environ.get("BENCH_SMOKE") == "1" else 2000):
        names = [f"m{rng.randrange(100000)}" for _ in range(rng.randrange(1, 12))]
        query = "&".join(f"{n}=x" for n in names)
        req = urllib.request.Request(f"http://127.0.0.1:{port}/database.php?path=users/get/&{query}",
                                     headers={"Authorization": "Bearer " + token})
        try:
            with urllib.request.urlopen(req, timeout=10) as r:
                r.read()
        except Exception:
            pass


def main():
    server, work = sys.argv[1], sys.argv[2]
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    os.makedirs(work, exist_ok=True)
    for name, load in [("a-half-sent", lambda p, t: half_sent(p, min(seconds, 20))),
                       ("b-nested-bodies", lambda p, t: nested_bodies(p, seconds)),
                       ("c-filter-churn", lambda p, t: filter_churn(p, t))]:
        proc, port, token = start(server, work, name)
        try:
            idle = peak_mb(proc)
            ordinary = Ordinary(port, token)
            ordinary.start()
            begun = time.time()
            load(port, token)
            ordinary.stop.set()
            ordinary.join(15)
            print(f"{name}: {time.time() - begun:.0f} s, peak RSS {peak_mb(proc):.0f} MB (idle {idle:.0f} MB); "
                  f"{ordinary.report()}", flush=True)
        finally:
            proc.terminate()
            proc.wait(10)


if __name__ == "__main__":
    main()
