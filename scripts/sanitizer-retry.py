#!/usr/bin/env python3
"""After a failed sanitizer run: which failed tests may run again.

LeakSanitizer's own tracer now and then crashes while it stops a program at
exit ("Tracer caught signal"), more often on a busy machine; such a failure
says nothing of the code under test, and the test gets another run. Any other
failure, a report of either sanitizer included, is final.

Reads ctest's log of the last run (Testing/Temporary/LastTest.log, in the
folder given) and prints a ctest regular expression that selects the failed
tests to run again; exits 1, printing the final failures on standard error,
when a failed test did not fail that way, or when no failed test is found.
"""
import re
import sys

log = open(sys.argv[1] + "/Testing/Temporary/LastTest.log", encoding="utf-8", errors="replace").read()
retry, final = [], []
for block in re.split(r"^(?=\d+/\d+ Testing: )", log, flags=re.M):
    m = re.match(r"\d+/\d+ Testing: (\S+)", block)
    if not m or "Test Failed." not in block:
        continue
    name = m.group(1)
    (retry if "Tracer caught signal" in block else final).append(name)
if final or not retry:
    for name in final:
        print("final failure: " + name, file=sys.stderr)
    sys.exit(1)
print("^(" + "|".join(re.escape(n) for n in retry) + ")$")
