#!/usr/bin/env python3
"""Reads questionnaire ID through the API and checks that every submission the clients saw
acknowledged (the ids in ACKED, one per line) is stored exactly once, and that no id is stored
twice. Submissions stored but never seen acknowledged were in flight when the load stopped.
Exits 1 on a mismatch.

Usage: count_stored.py BASE_URL TOKEN ID ACKED
"""
import collections
import json
import sys
import urllib.request


def main():
    base, token, qid, acked_file = sys.argv[1:5]
    request = urllib.request.Request(base + "/database.php?path=questionnaires/get/" + qid,
                                     headers={"Authorization": "Bearer " + token})
    record = json.load(urllib.request.urlopen(request))
    stored = collections.Counter(e.get("submissionId") for e in json.loads(record.get("location") or "[]"))
    acked = [line.strip() for line in open(acked_file) if line.strip()]
    twice = [sid for sid, n in stored.items() if n > 1]
    missing = [sid for sid in acked if stored[sid] != 1]
    in_flight = len(set(stored) - set(acked))
    print("acknowledged %d, stored %d (%d distinct); acknowledged and stored once: %d; stored twice: %d; "
          "stored while in flight at the end: %d"
          % (len(acked), sum(stored.values()), len(stored), len(acked) - len(missing), len(twice), in_flight))
    ok = not twice and not missing and len(set(acked)) == len(acked)
    print("every acknowledged answer stored exactly once" if ok else "MISMATCH")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
