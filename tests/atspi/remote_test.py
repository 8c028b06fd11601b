#!/usr/bin/python3
"""Remote requests to the real analyser, driven through tramlet-cli and AT-SPI.

Run by `run-atspi-test TRAMLET RUN_DIR remote_test.py` inside dbus-run-session
on an Xvfb display, in a throw-away HOME, XDG_RUNTIME_DIR and TMPDIR. Starts
the accessibility bus and `tramlet --demo`, then:
- `tramlet-cli remote start TEXT`: a box shows TEXT as it is (no markup); its
  button, clicked, leaves the program running with its capture;
- `tramlet-cli remote stop` during that capture: the program stays, and a
  capture window lists rows;
- as root: a socket of another user in the socket's place is refused by
  tramlet-cli with a message and receives nothing, and a start of the
  analyser replaces it (with a message) instead of ending without a word.
Every wait has a deadline; every process started here is ended here.
"""
import os
import pwd
import socket
import subprocess
import time

from atspi_support import (RUN, LAUNCHER, started, failures, log, fail, pump_bus, wait_for, start,
                           end_all, start_bus, children, app_of, run_main)
START_S, STEP_S = 60, 30
OTHER_UID = 65534  # nobody
TEXT = "<b>Remote</b> & text"


def output_of(p):
    for q, name in started:
        if q is p:
            with open(name, "rb") as f:
                return f.read().decode("utf-8", "replace")
    return ""


def dump_logs():
    for p, _ in started:
        text = output_of(p)
        if text.strip():
            log("---- output of %s ----\n%s" % (" ".join(p.args), text))


def cli(args, env=None):
    r = subprocess.run(["./tramlet-cli"] + args, cwd=RUN, env=env, capture_output=True, timeout=STEP_S)
    return r.returncode, r.stderr.decode("utf-8", "replace")


# ---- the accessibility tree ------------------------------------------------------


def walk(acc, depth=0):
    if acc is None or depth > 40:
        return
    yield acc
    if acc.getRoleName() in ("table", "tree table", "tree", "list"):
        return
    for c in children(acc):
        yield from walk(c, depth + 1)


def find(root, roles, name=None, showing=True):
    import pyatspi
    for acc in walk(root):
        try:
            if acc.getRoleName() not in roles or (name is not None and acc.name != name):
                continue
            if showing and not acc.getState().contains(pyatspi.STATE_SHOWING):
                continue
            return acc
        except Exception:
            continue
    return None


def enabled(acc):
    import pyatspi
    return acc is not None and acc.getState().contains(pyatspi.STATE_ENABLED)


def click(acc):
    import pyatspi
    ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if ext.width <= 0 or ext.height <= 0:
        raise RuntimeError("%s %r has no place on the screen" % (acc.getRoleName(), acc.name))
    pyatspi.Registry.generateMouseEvent(ext.x + ext.width // 2, ext.y + ext.height // 2, pyatspi.MOUSE_B1C)


def alive(p, what):
    if p.poll() is not None:
        fail("the analyser ended (status %s) %s" % (p.returncode, what))
        return False
    return True


# ---- the checks ------------------------------------------------------------------

def check_remote_start(tramlet, app, frame):
    code, err = cli(["remote", "start", TEXT])
    if code != 0:
        fail("remote start: status %d: %s" % (code, err))
        return False
    box = wait_for("the box of the remote text",
                   lambda: find(app, ("alert", "dialog"), "Tramlet"), STEP_S)
    texts = [a.name for a in walk(box) if a.getRoleName() == "label"]
    if TEXT not in texts:
        fail("the box does not show the text as it is: %r" % texts)
    else:
        log("remote start: the box reads %r" % TEXT)
    button = wait_for("the box's button", lambda: find(box, ("push button",)), STEP_S)
    click(button)  # a click, as a user does: the sender has long gone
    wait_for("the box closed", lambda: find(app, ("alert", "dialog"), "Tramlet") is None, STEP_S)
    time.sleep(1)
    if not alive(tramlet, "after the remote text's box was closed"):
        return False
    stop = wait_for("Stop and Display enabled (a capture runs)",
                    lambda: (lambda b: b if enabled(b) else None)(find(frame, ("push button",), "Stop and Display")),
                    STEP_S)
    progress = wait_for("capture progress", lambda: find(frame, ("progress bar",), "Total Frames"), STEP_S)
    wait_for("frames counted", lambda: progress.queryValue().currentValue > 0, STEP_S)
    log("remote start: the analyser runs on, capturing")
    return stop is not None


def check_remote_stop(tramlet, frame):
    code, err = cli(["remote", "stop"])
    if code != 0:
        fail("remote stop: status %d: %s" % (code, err))
        return
    packets = wait_for("packet list with rows", lambda: (lambda t: t if t and t.queryTable().nRows > 0 else None)(
        find(frame, ("table",), "AdapterList")), STEP_S)
    time.sleep(1)
    if alive(tramlet, "after a remote stop during a capture"):
        log("remote stop: the analyser runs on; the capture window lists %d rows" % packets.queryTable().nRows)


def other_users_socket(folder, user):
    """A listening socket of another user in this user's socket place."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = os.path.join(folder, "TramletClass-" + user)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    s.listen(4)
    s.setblocking(False)
    os.chown(path, OTHER_UID, OTHER_UID)
    os.chmod(path, 0o777)
    return s, path


def check_other_users_socket():
    if os.geteuid() != 0:
        log("another user's socket: not root here, left to the unit tests")
        return
    user = pwd.getpwuid(os.geteuid()).pw_name
    folder = os.path.join(os.environ["TMPDIR"], "other-runtime")
    s, path = other_users_socket(folder, user)
    env = dict(os.environ, XDG_RUNTIME_DIR=folder)
    code, err = cli(["remote", "start", "secret"], env)
    try:
        s.accept()
        fail("tramlet-cli connected to another user's socket")
    except BlockingIOError:
        pass
    if code != 1 or "belongs to another user" not in err:
        fail("remote start to another user's socket: status %d: %s" % (code, err))
    else:
        log("another user's socket: tramlet-cli refused: %s" % err.strip())

    # A start finds it in its place: replaced, with a message; the window opens.
    second = start(["./tramlet", "--demo"], "tramlet-other-socket.log", env)
    try:
        wait_for("the analyser started beside another user's socket", lambda: app_of(second.pid), START_S)
        st = os.lstat(path)
        if st.st_uid != os.geteuid():
            fail("the other user's socket is still in the place")
        text = output_of(second)
        if "belongs to another user" not in text:
            fail("the start said nothing of the other user's socket: %r" % text)
        else:
            log("another user's socket: the analyser replaced it and said so")
    except TimeoutError as e:
        fail("%s (status %s)" % (e, second.poll()))
    finally:
        second.terminate()
        try:
            second.wait(10)
        except subprocess.TimeoutExpired:
            second.kill()
        s.close()


def main():
    start_bus()
    import pyatspi  # noqa: F401 (the bus is read through it)
    from gi.repository import Atspi
    Atspi.set_timeout(10000, 30000)

    tramlet = start(["./tramlet", "--demo"], "tramlet.log")
    app = wait_for("analyser on the accessibility bus", lambda: app_of(tramlet.pid), START_S)
    frame = wait_for("main window 'Tramlet'", lambda: find(app, ("frame",), "Tramlet"), START_S)
    wait_for("Start enabled", lambda: enabled(find(frame, ("push button",), "Start")), STEP_S)
    if check_remote_start(tramlet, app, frame):
        check_remote_stop(tramlet, frame)
    check_other_users_socket()


if __name__ == "__main__":
    run_main(main, dump_logs)
