#!/usr/bin/python3
"""What the AT-SPI tests of the real analyser share: the run folder and the
bus launcher the runner hands over, the processes started (each ended by
end_all), the failures found, bounded waits that keep the accessibility bus
read, and the application of a process on the bus.

Imported by the scripts run-atspi-test runs and by the package test's.
"""
import os
import subprocess
import sys
import time
import traceback

RUN = os.environ["TRAMLET_ATSPI_RUN"]
LAUNCHER = os.environ["TRAMLET_ATSPI_LAUNCHER"]
# The deadline of a start: generous, the machine may be loaded.
START_S = 60

started = []
failures = []


def log(text):
    print(text, flush=True)


def fail(text):
    failures.append(text)
    log("FAIL: " + text)


def pump_bus():
    """Takes in what the accessibility bus announced (applications that came and
    went), so that the lists read next are current."""
    if "pyatspi" not in sys.modules:
        return
    from gi.repository import GLib
    context = GLib.MainContext.default()
    for _ in range(1000):
        if not context.pending():
            break
        context.iteration(False)


def wait_for(what, predicate, timeout, interval=0.2):
    """Polls predicate until it gives a true value; the value, or a TimeoutError."""
    end = time.monotonic() + timeout
    last = None
    while True:
        pump_bus()
        try:
            value = predicate()
            if value:
                return value
        except Exception as e:  # the tree changes while it is read
            last = e
        if time.monotonic() > end:
            raise TimeoutError("no %s within %d s%s" % (what, timeout, " (%s)" % last if last else ""))
        time.sleep(interval)


def start(args, logname, env=None):
    """Starts a process in the run folder, its output to a log of its own."""
    out = open(os.path.join(os.environ["TMPDIR"], logname), "wb")
    p = subprocess.Popen(args, cwd=RUN, stdout=out, stderr=subprocess.STDOUT, env=env)
    started.append((p, out.name))
    return p


def end_all():
    for p, _ in reversed(started):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(10)


def start_bus():
    start([LAUNCHER, "--launch-immediately"], "at-spi-bus-launcher.log")

    def address():
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                            "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                           capture_output=True, timeout=10)
        return r.returncode == 0 and b"unix:" in r.stdout
    wait_for("accessibility bus", address, START_S)


def children(acc):
    try:
        return [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return []


def app_of(pid):
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    try:
        desktop.clear_cache()  # the list of applications is read anew
    except Exception:
        pass
    for app in children(desktop):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def dump_logs():
    """The output of every process started, for the log of a failed run."""
    for p, name in started:
        try:
            text = open(name, "rb").read().decode("utf-8", "replace")
        except OSError:
            continue
        if text.strip():
            log("---- output of %s ----\n%s" % (" ".join(p.args), text))


def run_main(main, dump=dump_logs):
    """Runs a test script's main: every process started is ended, the logs are
    shown when something failed, and PASSED or FAILED is the last line and the
    exit status."""
    status = 0
    try:
        main()
    except Exception as e:
        traceback.print_exc()
        fail("%s: %s" % (type(e).__name__, e))
    finally:
        end_all()
        if failures:
            dump()
            status = 1
    log("FAILED" if status else "PASSED")
    sys.exit(status)
