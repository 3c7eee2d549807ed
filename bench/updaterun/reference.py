#!/usr/bin/env python3
"""The reference of an update run: the same packages fetched, unpacked and copied with curl,
bsdtar and cp, scheduled as the tool schedules its workers but without its pauses: at most
PARALLEL packages at a time, started in order, each downloaded as soon as it starts, unpacked
and copied one at a time in the given order, and a package's slot freed only after its copy.
Prints the seconds from the first start to the last copy.

    reference.py BASE_URL WORK_FOLDER INSTALL_FOLDER PARALLEL NAME...
"""
import os
import shutil
import subprocess
import sys
import threading
import time


def main():
    base, work, install, parallel = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    names = sys.argv[5:]
    slots = threading.Semaphore(parallel)
    turn = threading.Condition()
    applied = [0]

    def run(*command):
        if subprocess.run(command).returncode != 0:
            print("failed:", *command, file=sys.stderr)
            os._exit(1)

    def package(index, name):
        folder = os.path.join(work, str(index))
        os.makedirs(folder)
        archive = os.path.join(folder, name)
        run("curl", "-s", "-f", "-o", archive, base + name)
        with turn:
            turn.wait_for(lambda: applied[0] == index)
        run("bsdtar", "-x", "-f", archive, "-C", folder)
        os.remove(archive)
        run("cp", "-r", folder + "/.", install)
        shutil.rmtree(folder)
        with turn:
            applied[0] += 1
            turn.notify_all()
        slots.release()

    start = time.monotonic()
    threads = []
    for index, name in enumerate(names):
        slots.acquire()
        thread = threading.Thread(target=package, args=(index, name))
        thread.start()
        threads.append(thread)
    for thread in threads:
        thread.join()
    print(f"{time.monotonic() - start:.4f}")


main()
