#!/usr/bin/python3
"""The analyser driven from outside through the desktop accessibility interface.

Run by run-atspi-test inside dbus-run-session on an Xvfb display, in a
throw-away HOME, XDG_RUNTIME_DIR and TMPDIR. Starts the accessibility bus and
`tramlet --demo`; checks that every window, tool button, menu item, list and
tree carries a name (the About box and the tool bar's dialogs too); captures,
stops and displays, reads the packet list, selects a row and a decode line; a
second start hands over to the first and ends; a start through sudo is refused. Every wait has a deadline; every process started here is ended here.
"""
import os
import subprocess
import time

from atspi_support import (RUN, LAUNCHER, started, failures, log, fail, pump_bus, wait_for, start,
                           end_all, start_bus, children, app_of, run_main)

# Deadlines are generous: the machine may be loaded.
START_S, STEP_S, SECOND_START_S = 60, 30, 30



# ---- the accessibility bus ---------------------------------------------------


# ---- reading the tree -----------------------------------------------------------


def walk(acc, depth=0, limit=40, seen=None):
    """The accessible and everything under it (tables' cells are left out)."""
    if seen is None:
        seen = [0]
    seen[0] += 1
    if acc is None or depth > limit or seen[0] > 20000:
        return
    yield acc
    role = acc.getRoleName()
    if role in ("table", "tree table", "tree", "list"):
        return  # rows and cells: read through the table interface
    for c in children(acc):
        yield from walk(c, depth + 1, limit, seen)


def find(root, role, name=None, showing=True):
    import pyatspi
    for acc in walk(root):
        try:
            if acc.getRoleName() != role:
                continue
            if name is not None and acc.name != name:
                continue
            if showing and not acc.getState().contains(pyatspi.STATE_SHOWING):
                continue
            return acc
        except Exception:
            continue
    return None


def find_all(root, role):
    return [a for a in walk(root) if a.getRoleName() == role]


def press(acc):
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "Toggle", "toggle"):
            return action.doAction(i)
    return action.doAction(0)


def click(acc):
    import pyatspi
    ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = ext.x + min(ext.width // 2, 20), ext.y + ext.height // 2
    if ext.width <= 0 or ext.height <= 0:
        raise RuntimeError("%s %r has no place on the screen" % (acc.getRoleName(), acc.name))
    pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_B1C)


def table_rows(table_acc):
    t = table_acc.queryTable()
    return t.nRows


def cell_text(table_acc, row, column):
    cell = table_acc.queryTable().getAccessibleAt(row, column)
    return cell.name if cell is not None else None


def row_texts(table_acc, row):
    t = table_acc.queryTable()
    return [cell_text(table_acc, row, c) for c in range(t.nColumns)]


# ---- the checks ------------------------------------------------------------------

# What a user finds by its label: windows, buttons (a checkable tool button
# reads as a check box), menus and their items, lists, tables and trees.
NAMED_ROLES = {"push button", "toggle button", "check box", "menu item", "check menu item",
               "radio menu item", "menu", "popup menu", "menu bar", "list", "table", "tree",
               "tree table", "page tab list", "page tab", "tool bar", "combo box"}
WINDOW_ROLES = {"frame", "dialog", "window", "alert"}
# A window is a top-level one, a dock or a window of the MDI area; a plain
# panel inside a container reads as a frame too, but it is no window.
WINDOW_PARENTS = {"application", "frame", "layered pane"}


def unnamed(root):
    out = []
    for acc in walk(root):
        try:
            role = acc.getRoleName()
            parent = acc.parent
            window = role in WINDOW_ROLES and parent is not None and parent.getRoleName() in WINDOW_PARENTS
            if (role in NAMED_ROLES or window) and not acc.name.strip():
                out.append("%s (in %s %r)" % (role, parent.getRoleName() if parent else "-",
                                               parent.name if parent else ""))
        except Exception:
            continue
    return out


def check_names(app, where):
    missing = unnamed(app)
    if missing:
        fail("%s: %d unnamed: %s" % (where, len(missing), "; ".join(sorted(set(missing)))))
    else:
        log("names: every window, button, menu, list and tree in %s is named" % where)


def status_texts(frame):
    """The names of the labels in the main window's status bar."""
    bar = find(frame, "status bar", None)
    return [c.name for c in children(bar) if c.getRoleName() == "label"] if bar else []


def status_pane(frame, prefix):
    return next((t for t in status_texts(frame) if t.startswith(prefix)), None)


def check_folder_tabs(app, frame):
    """The capture window's folder tabs: one page tab per label, the shown one
    selected; pressing one shows its table, pressing Analysis the packets."""
    import pyatspi
    strip = wait_for("capture window's folder tabs",
                     lambda: find(frame, "page tab list", "Capture window tabs"), STEP_S)
    tabs = [c for c in children(strip) if c.getRoleName() == "page tab"]
    names = [t.name for t in tabs]
    log("capture window tabs: %s" % names)
    expected = ["Analysis", "Host Table", "Protocol Dist.", "Port Table", "Statistics Graphics"]
    if names != expected:
        fail("the capture window's folder tabs read as %s, not %s" % (names, expected))
        return
    selected = lambda t: t.getState().contains(pyatspi.STATE_SELECTED)
    if not selected(tabs[0]) or any(selected(t) for t in tabs[1:]):
        fail("the Analysis tab is not the one selected tab")
    press(tabs[3])
    wait_for("Port Table tab selected", lambda: selected(tabs[3]) and not selected(tabs[0]), STEP_S)
    wait_for("port table shown", lambda: find(frame, "table", "Port Table"), STEP_S)
    log("Port Table tab pressed: the port table shows")
    press(tabs[0])
    wait_for("packet list shown again", lambda: find(frame, "table", "AdapterList"), STEP_S)


def check_sudo_refused():
    """Root on behalf of a user (sudo) opens no window: the refusal says how to grant rights."""
    if os.geteuid() != 0:
        log("sudo refusal: not root here, left to the unit tests")
        return
    env = dict(os.environ, SUDO_UID="4242", SUDO_USER="nobody")
    r = subprocess.run(["./tramlet", "--demo"], cwd=RUN, env=env, capture_output=True, timeout=STEP_S)
    text = r.stderr.decode("utf-8", "replace")
    if r.returncode != 1 or "setcap cap_net_raw+ep" not in text:
        fail("a start through sudo was not refused as it should be (status %d): %s" % (r.returncode, text))
    else:
        log("sudo refusal: status 1, %s" % text.splitlines()[0])


def main():
    check_sudo_refused()
    start_bus()
    import pyatspi
    from gi.repository import Atspi
    Atspi.set_timeout(10000, 30000)  # no D-Bus call waits without end

    tramlet = start(["./tramlet", "--demo"], "tramlet.log")
    app = wait_for("analyser on the accessibility bus", lambda: app_of(tramlet.pid), START_S)
    frame = wait_for("main window 'Tramlet'", lambda: find(app, "frame", "Tramlet"), START_S)
    log("main window: %r" % frame.name)

    if os.environ.get("TRAMLET_ATSPI_DUMP"):
        for acc in walk(app):
            log("%s %r" % (acc.getRoleName(), acc.name))

    check_names(app, "the main window")
    for label in ("Start", "Pause", "Stop and Display", "Open", "Save", "Help"):
        if not any(find(frame, role, label) for role in ("push button", "toggle button", "check box")):
            fail("no tool button %r" % label)

    # The About box, opened from the tool bar with a click (a modal box
    # opened by an accessibility action would hold that action's answer).
    click(find(frame, "push button", "Help"))
    about = wait_for("About box", lambda: find(app, "dialog", None), STEP_S)
    log("About box: %r" % about.name)
    check_names(about, "the About box")
    click(wait_for("About box's OK", lambda: find(about, "push button", "OK"), STEP_S))
    wait_for("About box closed", lambda: find(app, "dialog", None) is None, STEP_S)
    # The dialogs of the tool bar, each closed by its own button.
    for button, closer in (("Set Port", "Cancel"), ("Packet Generator", "Quit")):
        click(find(frame, "push button", button))
        dialog = wait_for("dialog of %s" % button, lambda: find(app, "dialog", None), STEP_S)
        check_names(dialog, "the dialog %r" % dialog.name)
        click(wait_for("%s of %r" % (closer, dialog.name), lambda: find(dialog, "push button", closer), STEP_S))
        wait_for("dialog of %s closed" % button, lambda: find(app, "dialog", None) is None, STEP_S)

    # Capture on the simulated adapter, then Stop and Display.
    wait_for("Start enabled", lambda: find(frame, "push button", "Start").getState().contains(
        pyatspi.STATE_ENABLED), STEP_S)
    press(find(frame, "push button", "Start"))
    stop = wait_for("Stop and Display enabled", lambda: (lambda b: b if b and b.getState().contains(
        pyatspi.STATE_ENABLED) else None)(find(frame, "push button", "Stop and Display")), STEP_S)
    progress = wait_for("capture progress", lambda: find(frame, "progress bar", "Total Frames"), STEP_S)
    wait_for("frames counted", lambda: progress.queryValue().currentValue > 0, STEP_S)
    # The frame counters beside the count are read by their text.
    counters = wait_for("status pane 'Received = R, Kept = K, ...' with frames kept",
                        lambda: (lambda t: t if t and not t.startswith("Received = 0,") else None)(
                            status_pane(frame, "Received = ")), STEP_S)
    if ", Kept = " not in counters or ", by kernel = " not in counters:
        fail("the counters pane reads %r" % counters)
    log("counters: %r" % counters)
    press(stop)
    packets = wait_for("packet list with rows", lambda: (lambda t: t if t and table_rows(t) > 0 else None)(
        find(frame, "table", "AdapterList")), STEP_S)
    rows = table_rows(packets)
    first = row_texts(packets, 0)
    log("packet list: %d rows; row 1: %s" % (rows, first))
    if not any(t and t.strip() for t in first):
        fail("the packet list's first row reads as empty: %s" % first)
    check_names(app, "the main window with a capture window")
    # The first frame is shown: its number and time are read from the status panes.
    total = wait_for("status pane 'Total Frame = 1/%d'" % rows,
                     lambda: status_pane(frame, "Total Frame = 1/%d" % rows), STEP_S)
    accept = wait_for("status pane 'Accept Time = ...'", lambda: status_pane(frame, "Accept Time = "), STEP_S)
    log("status panes: %r, %r" % (total, accept))
    check_folder_tabs(app, frame)

    # Select a row (a click, as a user does): the decode tree fills.
    target_row = min(2, rows - 1)
    click(packets.queryTable().getAccessibleAt(target_row, 1))
    tree = wait_for("decode tree with lines", lambda: (lambda t: t if t and table_rows(t) > 0 else None)(
        find(frame, "tree", None) or find(frame, "tree table", None)), STEP_S)
    lines = [cell_text(tree, r, 0) for r in range(table_rows(tree))]
    log("decode tree of row %d: %s" % (target_row + 1, lines[:6]))
    wait_for("status pane 'Total Frame = %d/%d'" % (target_row + 1, rows),
             lambda: status_pane(frame, "Total Frame = %d/%d" % (target_row + 1, rows)), STEP_S)
    if not any(l and ("Frame %d " % (target_row + 1)) in l for l in lines):
        fail("the decode tree does not show frame %d: %s" % (target_row + 1, lines[:4]))
    line = min(1, len(lines) - 1)
    click(tree.queryTable().getAccessibleAt(line, 0))
    wait_for("decode line %d selected" % line,
             lambda: tree.queryTable().isRowSelected(line) or
             tree.queryTable().getAccessibleAt(line, 0).getState().contains(pyatspi.STATE_SELECTED),
             STEP_S)
    log("decode line %d selected: %r" % (line, lines[line]))

    # Search shows the filter bar; a filter typed and applied leaves the rows
    # it keeps, each with its own number; Clear brings every row back.
    press(find(frame, "push button", "Search"))
    entry = wait_for("display filter field", lambda: find(frame, "text", "Display filter"), STEP_S)
    entry.queryEditableText().setTextContents("frame.number <= 3")
    press(wait_for("Apply", lambda: find(frame, "push button", "Apply"), STEP_S))
    keep = min(3, rows)
    wait_for("packet list with %d rows" % keep, lambda: table_rows(packets) == keep, STEP_S)
    numbers = [cell_text(packets, r, 0) for r in range(table_rows(packets))]
    if numbers != [str(n) for n in range(1, keep + 1)]:
        fail("the filtered list shows the numbers %s" % numbers)
    shown = wait_for("'Displayed: %d of %d'" % (keep, rows), lambda: next(
        (l.name for l in find_all(frame, "label") if l.name == "Displayed: %d of %d" % (keep, rows)), None), STEP_S)
    log("display filter: %r, rows %s" % (shown, numbers))
    press(find(frame, "push button", "Clear"))
    wait_for("every row back", lambda: table_rows(packets) == rows, STEP_S)

    # A second start hands over to the first and ends.
    second = start(["./tramlet", "--demo"], "tramlet-second.log")
    try:
        code = second.wait(SECOND_START_S)
    except subprocess.TimeoutExpired:
        fail("a second start did not end within %d s" % SECOND_START_S)
        code = None
    if code not in (None, 0):
        fail("a second start ended with status %s" % code)
    if tramlet.poll() is not None:
        fail("the first analyser ended when a second was started")
    if app_of(second.pid) is not None:
        fail("a second start showed windows of its own")
    elif code == 0:
        log("second start: handed over to the first and ended")

    # The first one ends from its File menu (Exit).
    exit_item = None
    for item in find_all(app, "menu item"):
        if item.name.startswith("結束"):
            exit_item = item
            break
    if exit_item is None:
        fail("no Exit menu item")
    else:
        press(exit_item)
        try:
            tramlet.wait(STEP_S)
        except subprocess.TimeoutExpired:
            fail("the analyser did not end within %d s of Exit" % STEP_S)


if __name__ == "__main__":
    run_main(main)
