#!/usr/bin/env python3
"""Sends ANSWERS answers, one after the other on one keep-alive connection, to a share link
and times each; prints the median time of the answers around the 10th and around the last
(by default the 10,000th), so that the cost of an answer can be compared as the answers
pile up.

Usage: answers_over_time.py BASE_URL CODE [ANSWERS]
"""
import http.client
import statistics
import sys
import time
import urllib.parse
import uuid


def main():
    base, code = sys.argv[1], sys.argv[2]
    answers = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    url = urllib.parse.urlsplit(base)
    conn = http.client.HTTPConnection(url.hostname, url.port)
    times = []
    for i in range(answers + 5):
        body = urllib.parse.urlencode([("sid", str(uuid.uuid4())), ("q.q1", "Yes"), ("q.q2", "Well"),
                                       ("q.q2", "Tap"), ("q.q3", "answer %d" % i)])
        start = time.perf_counter()
        conn.request("POST", "/q/" + code, body, {"Content-Type": "application/x-www-form-urlencoded"})
        reply = conn.getresponse()
        reply.read()
        times.append(time.perf_counter() - start)
        if reply.status != 200:
            sys.exit("answer %d: HTTP %d" % (i + 1, reply.status))
    around = lambda n: statistics.median(times[max(0, n - 6):n + 5]) * 1000
    first, last = around(10), around(answers)
    print("answer 10: %.2f ms, answer %d: %.2f ms (medians of 11 around each), ratio %.2f"
          % (first, answers, last, last / first))


if __name__ == "__main__":
    main()
