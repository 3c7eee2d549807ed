#!/usr/bin/env python3
"""Runs `qxsupporttool --update` without a display and prints "process S run S": the whole
process, and the run itself, from the line that announces it to the summary line (the span
bench_updaterun times), read from the tool's stderr as it comes."""
import os
import subprocess
import sys
import time

tool, log = sys.argv[1], sys.argv[2]
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
start = time.monotonic()
run_start = run_end = None
with open(log, "w", encoding="utf-8") as out:
    proc = subprocess.Popen([tool, "--update"], env=env, stderr=subprocess.PIPE, text=True)
    for line in proc.stderr:
        now = time.monotonic()
        out.write(line)
        if "のアップデートを実行します" in line:
            run_start = now
        elif line.startswith("結果:"):
            run_end = now
    code = proc.wait()
end = time.monotonic()
if code != 0 or run_start is None or run_end is None:
    sys.exit(f"--update failed with code {code}, see {log}")
print(f"process {end - start:.4f} run {run_end - run_start:.4f}")
