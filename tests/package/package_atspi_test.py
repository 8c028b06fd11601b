#!/usr/bin/python3
"""The analyser installed from the package, started by its desktop entry's
Exec line with --demo, and driven from outside through AT-SPI.

Run by run-package-test through tests/atspi/run-atspi-test, which gives the
Xvfb display, the session bus and a throw-away HOME, XDG_RUNTIME_DIR and
TMPDIR (all below the host's /tmp). The program runs chrooted in the test's
Debian root (TRAMLET_PACKAGE_ROOT) as that root's root user, in a private
mount namespace that shows the host's /tmp there, so that it reaches the
display, the session bus and the accessibility bus; the bus tools and pyatspi
are the host's. Checks: the main window is found, a capture on the simulated
adapter fills the packet list.
"""
import os
import shlex
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "atspi"))

from atspi_support import failures, log, fail, wait_for, start, end_all, start_bus, app_of, run_main  # noqa: E402
from atspi_test import find, press, table_rows, row_texts, walk  # noqa: E402

START_S, STEP_S = 90, 30

ROOT = os.environ["TRAMLET_PACKAGE_ROOT"]
EXEC = os.environ["TRAMLET_PACKAGE_EXEC"]


def chrooted(command):
    """The command line that runs COMMAND (a shell text) in the root, in the
    home folder as a desktop starts it, with the host's /tmp (display, buses,
    runtime directory) visible there."""
    env = ["HOME=/root", "PATH=/usr/bin:/bin", "TZ=UTC", "LANG=C.UTF-8",
           "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_ACCESSIBILITY=1", "NO_AT_BRIDGE=0"]
    for name in ("DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"):
        env.append("%s=%s" % (name, os.environ[name]))
    script = ('mount -t proc proc "$1/proc" && mount --bind /sys "$1/sys" && '
              'mount --rbind /tmp "$1/tmp" && exec chroot "$1" env -i %s sh -c %s'
              % (" ".join(shlex.quote(e) for e in env), shlex.quote('cd "$HOME" && exec ' + command)))
    return ["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", ROOT]


def main():
    start_bus()
    import pyatspi
    from gi.repository import Atspi
    Atspi.set_timeout(10000, 30000)

    log("starting %r --demo in %s" % (EXEC, ROOT))
    # Every step of the command line execs the next, so the pid is the analyser's.
    tramlet = start(chrooted(EXEC + " --demo"), "tramlet.log")
    app = wait_for("installed analyser on the accessibility bus", lambda: app_of(tramlet.pid), START_S)
    try:
        frame = wait_for("main window 'Tramlet'", lambda: find(app, "frame", "Tramlet"), START_S)
    except TimeoutError:
        shown = ["%s %r" % (a.getRoleName(), a.name) for a in walk(app, limit=3)]
        log("the analyser shows: %s" % "; ".join(shown[:40]))
        raise
    log("main window: %r" % frame.name)

    start_button = wait_for("Start enabled", lambda: (lambda b: b if b and b.getState().contains(
        pyatspi.STATE_ENABLED) else None)(find(frame, "push button", "Start")), STEP_S)
    press(start_button)
    progress = wait_for("capture progress", lambda: find(frame, "progress bar", "Total Frames"), STEP_S)
    wait_for("frames counted", lambda: progress.queryValue().currentValue > 0, STEP_S)
    stop = wait_for("Stop and Display enabled", lambda: (lambda b: b if b and b.getState().contains(
        pyatspi.STATE_ENABLED) else None)(find(frame, "push button", "Stop and Display")), STEP_S)
    press(stop)
    packets = wait_for("packet list with rows", lambda: (lambda t: t if t and table_rows(t) > 0 else None)(
        find(frame, "table", "AdapterList")), STEP_S)
    first = row_texts(packets, 0)
    log("capture shown: %d rows; row 1: %s" % (table_rows(packets), first))
    if not any(t and t.strip() for t in first):
        fail("the packet list's first row reads as empty: %s" % first)


if __name__ == "__main__":
    run_main(main)
