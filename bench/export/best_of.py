#!/usr/bin/env python3
"""best_of.py RUNS COMMAND...: runs COMMAND RUNS times (its output and errors discarded) and prints
"wall_seconds cpu_seconds max_rss_kb" of the run with the least wall time, to the
millisecond. CPU is user + system time of the process and the children it waited for; the
memory is its peak resident set. A run that fails stops the measurement."""
import os
import sys
import time

runs = int(sys.argv[1])
command = sys.argv[2:]
best = None
with open(os.devnull, "wb") as null:
    for _ in range(runs):
        start = time.perf_counter()
        pid = os.posix_spawnp(command[0], command, os.environ,
                              file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1),
                                            (os.POSIX_SPAWN_DUP2, null.fileno(), 2)])
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("%s failed with status %d" % (" ".join(command), os.waitstatus_to_exitcode(status)))
        if best is None or wall < best[0]:
            best = (wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss)
print("%.3f %.3f %d" % best)
