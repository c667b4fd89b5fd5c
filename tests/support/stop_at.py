# SPDX-License-Identifier: MIT
"""stop_at.py LINES K SIGNAL -- COMMAND...

Runs COMMAND (an edit with --messages) and sends it SIGNAL at the moment it reports its K-th
line (counting from 1), whatever the machine's speed. LINES holds what the same command printed
when it ran to its end. COMMAND's standard output is a pipe of one page that already holds as
many bytes as leave room for exactly its first K - 1 lines: the write of line K blocks until the
pipe is read, so COMMAND is held at that point when the signal is sent. The pipe is then read to
its end (COMMAND's lines go to this script's standard output) and COMMAND's status is this
script's (128 + n for a death by signal n). Status 125 when COMMAND ended before line K or did
not reach it within the bound.
"""
import fcntl
import os
import select
import signal
import subprocess
import sys
import termios
import time

F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)
F_GETPIPE_SZ = getattr(fcntl, "F_GETPIPE_SZ", 1032)
BOUND_S = float(os.environ.get("STOP_AT_BOUND", "300"))


def give_up(proc, why):
    print(f"stop_at: {why}", file=sys.stderr)
    if proc.poll() is None:
        proc.kill()
        proc.wait()
    sys.exit(125)


def main():
    if len(sys.argv) < 5 or sys.argv[4] != "--":
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        sys.exit(2)
    with open(sys.argv[1], "rb") as f:
        lines = f.read().splitlines(keepends=True)
    k = int(sys.argv[2])
    sig = getattr(signal, "SIG" + sys.argv[3].removeprefix("SIG"))
    command = sys.argv[5:]
    if not 2 <= k <= len(lines):
        # Line 1 cannot tell that COMMAND started: it needs a line of its own before the stop.
        print(f"stop_at: K must lie in 2..{len(lines)}", file=sys.stderr)
        sys.exit(2)

    r, w = os.pipe()
    page = os.sysconf("SC_PAGE_SIZE")
    fcntl.fcntl(w, F_SETPIPE_SZ, page)
    capacity = fcntl.fcntl(w, F_GETPIPE_SZ)
    before = sum(len(line) for line in lines[: k - 1])
    fill = capacity - before
    if capacity != page or fill < 0:
        print(f"stop_at: the first {k - 1} lines do not fit this pipe ({capacity} bytes)",
              file=sys.stderr)
        sys.exit(2)
    os.write(w, b"\0" * fill)

    proc = subprocess.Popen(command, stdout=w)
    os.close(w)
    deadline = time.monotonic() + BOUND_S
    buffered = bytearray(4)
    while True:
        fcntl.ioctl(r, termios.FIONREAD, buffered)
        if int.from_bytes(buffered, sys.byteorder) >= capacity:
            break
        if proc.poll() is not None:
            give_up(proc, f"{command[0]} ended (status {proc.returncode}) before line {k}")
        if time.monotonic() > deadline:
            give_up(proc, f"{command[0]} did not reach line {k} within {BOUND_S:.0f} s")
        time.sleep(0.001)
    proc.send_signal(sig)

    skip = fill
    out = sys.stdout.buffer
    while True:
        if not select.select([r], [], [], max(0.0, deadline - time.monotonic()))[0]:
            give_up(proc, f"{command[0]} did not end within {BOUND_S:.0f} s")
        chunk = os.read(r, 65536)
        if not chunk:
            break
        cut = min(skip, len(chunk))
        skip -= cut
        out.write(chunk[cut:])
    out.flush()
    try:
        status = proc.wait(timeout=max(1.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        give_up(proc, f"{command[0]} did not end within {BOUND_S:.0f} s")
    sys.exit(128 - status if status < 0 else status)


main()
