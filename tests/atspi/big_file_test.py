#!/usr/bin/python3
"""A capture file of 100,000 frames opened in the real analyser, read through AT-SPI.

Run by `run-atspi-test TRAMLET RUN_DIR big_file_test.py` inside dbus-run-session
on an Xvfb display, in a throw-away HOME, XDG_RUNTIME_DIR and TMPDIR. Writes a
pcap of 100,000 UDP frames, starts the accessibility bus and `tramlet --demo`,
opens the file through the tool bar's Open button and its file dialog (the
name typed as a user does), and reads from the packet list that every frame is
listed: 100,000 rows, the last row's "No." is 100000, and Ctrl+End in the
list selects it: "Total Frame = 100000/100000". Every wait has a deadline; every process
started here is ended here.
"""
import os
import struct
import time

from atspi_support import (failures, log, fail, wait_for, start, end_all, start_bus, children,
                           app_of, started, run_main)

START_S, STEP_S = 60, 30
# Listing the file: generous, the machine may be loaded (a few seconds here).
OPEN_S = 120
FRAMES = 100000


def write_pcap(path, frames):
    """Ethernet/IPv4/UDP frames of 60 to 139 bytes, a millisecond apart."""
    out = bytearray(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
    base = 1700000000
    pattern = bytes(range(256)) * 2
    for i in range(frames):
        payload = pattern[i % 256:i % 256 + 18 + i % 80]
        udp = struct.pack(">HHHH", 1024 + i % 50000, 53, 8 + len(payload), 0) + payload
        ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), i & 0xFFFF, 0, 64, 17, 0,
                         bytes([10, 0, (i >> 8) & 0xFF, i & 0xFF]), bytes([10, 1, 0, 1]))
        csum = 0
        for k in range(0, 20, 2):
            csum += (ip[k] << 8) | ip[k + 1]
        csum = (csum & 0xFFFF) + (csum >> 16)
        csum = ~((csum & 0xFFFF) + (csum >> 16)) & 0xFFFF
        ip = ip[:10] + struct.pack(">H", csum) + ip[12:]
        frame = bytes.fromhex("020000000001" "020000000002" "0800") + ip + udp
        us = i * 1000
        out += struct.pack("<IIII", base + us // 1000000, us % 1000000, len(frame), len(frame))
        out += frame
    with open(path, "wb") as f:
        f.write(out)



def walk(acc, depth=0):
    if acc is None or depth > 40:
        return
    yield acc
    try:
        if acc.getRoleName() in ("table", "tree table", "tree", "list"):
            return  # rows and cells: read through the table interface
    except Exception:
        return
    for c in children(acc):
        yield from walk(c, depth + 1)


def find(root, roles, name=None):
    import pyatspi
    for acc in walk(root):
        try:
            if acc.getRoleName() not in roles or (name is not None and acc.name != name):
                continue
            if not acc.getState().contains(pyatspi.STATE_SHOWING):
                continue
            return acc
        except Exception:
            continue
    return None


def press(acc):
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            return action.doAction(i)
    return action.doAction(0)


def click(acc):
    import pyatspi
    ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if ext.width <= 0 or ext.height <= 0:
        raise RuntimeError("%s %r has no place on the screen" % (acc.getRoleName(), acc.name))
    pyatspi.Registry.generateMouseEvent(ext.x + min(ext.width // 2, 20), ext.y + ext.height // 2, pyatspi.MOUSE_B1C)


# Key codes of the X server's default (evdev) key map.
KEY_CONTROL_L, KEY_END = 37, 115


def key_with_control(code):
    import pyatspi
    pyatspi.Registry.generateKeyboardEvent(KEY_CONTROL_L, None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_PRESSRELEASE)
    pyatspi.Registry.generateKeyboardEvent(KEY_CONTROL_L, None, pyatspi.KEY_RELEASE)


def status_texts(frame):
    bar = find(frame, ("status bar",))
    return [c.name for c in children(bar) if c.getRoleName() == "label"] if bar else []


def status_pane(frame, prefix):
    return next((t for t in status_texts(frame) if t.startswith(prefix)), None)


def open_through_dialog(app, frame, path):
    import pyatspi
    # Clicks, as a user does: a press action would wait for the modal dialog.
    click(wait_for("Open enabled", lambda: (lambda b: b if b and b.getState().contains(pyatspi.STATE_ENABLED)
                                            else None)(find(frame, ("push button",), "Open")), STEP_S))
    dialog = wait_for("the Open dialog", lambda: find(app, ("dialog", "file chooser"), "請選擇開啟的檔案"), STEP_S)
    # The file name field: the dialog's editable text that is no combo box's.
    def name_field():
        for acc in walk(dialog):
            if acc.getRoleName() == "text" and acc.getState().contains(pyatspi.STATE_EDITABLE) and \
                    acc.getState().contains(pyatspi.STATE_SHOWING) and \
                    (acc.parent is None or acc.parent.getRoleName() != "combo box"):
                return acc
        return None
    field = wait_for("the dialog's file name field", name_field, STEP_S)
    field.queryEditableText().setTextContents(path)
    accept = None
    for acc in walk(dialog):
        if acc.getRoleName() == "push button" and acc.name.replace("&", "").split("(")[0].strip() in ("Open", "開啟"):
            accept = acc
            break
    if accept is None:
        raise RuntimeError("the Open dialog has no Open button: %s" %
                           [a.name for a in walk(dialog) if a.getRoleName() == "push button"])
    wait_for("the dialog's Open button enabled", lambda: accept.getState().contains(pyatspi.STATE_ENABLED), STEP_S)
    click(accept)
    wait_for("the Open dialog closed", lambda: find(app, ("dialog", "file chooser"), "請選擇開啟的檔案") is None, STEP_S)


def main():
    path = os.path.join(os.environ["TMPDIR"], "big-100000.pcap")
    begun = time.monotonic()
    write_pcap(path, FRAMES)
    log("wrote %s: %d frames, %d bytes in %.1f s" % (path, FRAMES, os.path.getsize(path), time.monotonic() - begun))

    start_bus()
    import pyatspi  # noqa: F401 (the bus is read through it)
    from gi.repository import Atspi
    Atspi.set_timeout(10000, 30000)

    tramlet = start(["./tramlet", "--demo"], "tramlet.log")
    app = wait_for("analyser on the accessibility bus", lambda: app_of(tramlet.pid), START_S)
    frame = wait_for("main window 'Tramlet'", lambda: find(app, ("frame",), "Tramlet"), START_S)
    open_through_dialog(app, frame, path)
    begun = time.monotonic()

    def listed():
        table = find(frame, ("table",), "AdapterList")
        return table if table is not None and table.queryTable().nRows == FRAMES else None
    try:
        packets = wait_for("packet list with %d rows" % FRAMES, listed, OPEN_S, interval=0.5)
    except TimeoutError:
        table = find(frame, ("table",), "AdapterList")
        fail("the packet list never held %d rows (it holds %s)" %
             (FRAMES, table.queryTable().nRows if table is not None else "no list"))
        return
    log("packet list: %d rows within %.1f s of the dialog's Open" % (FRAMES, time.monotonic() - begun))
    # The indexing pass may still be running: the last row's number once the
    # window is idle (Open enabled again).
    wait_for("Open enabled again (the file listed)", lambda: (lambda b: b and b.getState().contains(
        pyatspi.STATE_ENABLED))(find(frame, ("push button",), "Open")), OPEN_S, interval=0.5)
    table = packets.queryTable()
    last = table.getAccessibleAt(FRAMES - 1, 0)
    number = last.name if last is not None else None
    if number != str(FRAMES):
        fail("the last row's No. reads %r, not %r" % (number, str(FRAMES)))
    else:
        log("last row: No. %s" % number)
    first = table.getAccessibleAt(0, 0)
    if first is None or first.name != "1":
        fail("the first row's No. reads %r" % (first.name if first is not None else None))
    # The first row is shown, with the whole file's count once it is listed.
    try:
        wait_for("status pane 'Total Frame = 1/%d'" % FRAMES,
                 lambda: status_pane(frame, "Total Frame = 1/%d" % FRAMES), 5)
    except TimeoutError as e:
        fail("%s; the status bar reads %s" % (e, status_texts(frame)))
    # Ctrl+End in the list, as a user goes to the end: the last row is
    # selected and shown, its number in the status bar.
    try:
        click(table.getAccessibleAt(0, 1))
        time.sleep(0.5)
        key_with_control(KEY_END)
        pane = wait_for("status pane 'Total Frame = %d/%d'" % (FRAMES, FRAMES),
                        lambda: status_pane(frame, "Total Frame = %d/%d" % (FRAMES, FRAMES)), STEP_S)
        log("Ctrl+End: the last row selected: %r" % pane)
    except TimeoutError as e:
        fail("%s; the status bar reads %s" % (e, status_texts(frame)))
    if tramlet.poll() is not None:
        fail("the analyser ended (status %s)" % tramlet.returncode)


if __name__ == "__main__":
    run_main(main)
