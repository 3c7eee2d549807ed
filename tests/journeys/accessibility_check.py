#!/usr/bin/python3
"""What a screen reader meets in the running tool, read through at-spi as Orca reads it.

Usage: accessibility_check.py PID [BUTTON ...]

Finds the application of process PID on the accessibility bus and checks:
- every control a user can act on (focusable or offering an action) carries a name without
  surrounding blanks (full-width ones included) and a role that says what it is;
- on the screen shown at start and after pressing each BUTTON (named as screen readers name
  it) in turn, Tab visits the enabled controls on screen in visual order (top to bottom,
  side-by-side parts left to right) and comes back to where it started. A button that opens
  a dialog is checked in the dialog, which Escape then closes.
Web page content is the maker's; only the browsers holding it count. Prints one line per
fault and exits 1 when there is one, 2 when the application cannot be checked.
"""

import functools
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

# Roles that tell a screen-reader user nothing about what a control does.
VAGUE_ROLES = {
    pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL, pyatspi.ROLE_UNKNOWN, pyatspi.ROLE_INVALID,
    pyatspi.ROLE_REDUNDANT_OBJECT, pyatspi.ROLE_WINDOW, pyatspi.ROLE_EXTENDED,
}
TEXT_ROLES = {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT}
WEB_ROLES = {pyatspi.ROLE_DOCUMENT_WEB, pyatspi.ROLE_DOCUMENT_FRAME}
# Parts of a control that the arrow keys reach inside it, not Tab.
ITEM_ROLES = {pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_ROW,
              pyatspi.ROLE_TABLE_COLUMN_HEADER, pyatspi.ROLE_TABLE_ROW_HEADER,
              pyatspi.ROLE_COLUMN_HEADER, pyatspi.ROLE_ROW_HEADER, pyatspi.ROLE_TREE_ITEM,
              pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_SCROLL_BAR}

faults = []


def fault(text):
    if text not in faults:
        faults.append(text)
        print("FAULT: " + text, flush=True)


def pump(seconds):
    """Lets at-spi deliver its events for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def describe(obj):
    try:
        return "%s %r (%s)" % (obj.getRoleName(), obj.name, obj.description)
    except Exception as error:  # the object went away meanwhile
        return "gone object (%s)" % error


def states(obj):
    return obj.getState()


def showing(obj):
    try:
        return obj.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # gone
        return False


def children(obj):
    try:
        found = [obj.getChildAtIndex(i) for i in range(obj.childCount)]
    except Exception:
        return []
    return [child for child in found if child is not None]


def walk(obj, path=()):
    """Every object below obj with the path of its ancestors, web content left out."""
    for child in children(obj):
        try:
            role = child.getRole()
        except Exception:
            continue
        yield child, path
        if role not in WEB_ROLES:
            yield from walk(child, path + (child,))


def actionable(obj):
    if states(obj).contains(pyatspi.STATE_FOCUSABLE):
        return True
    try:
        return obj.queryAction().nActions > 0
    except NotImplementedError:
        return False


def extents(obj):
    return obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def find_application(pid, seconds):
    # The registry starts with the first question; the application registers with it then.
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app is not None and app.get_process_id() == pid:
                    for frame in children(app):
                        if "[" in (frame.name or ""):
                            return app, frame
            except Exception:
                pass
        time.sleep(0.2)
    return None, None


def check_names_and_roles(app):
    count = 0
    for obj, path in walk(app):
        # A scroll bar belongs to what it scrolls; its role says all there is to say.
        if obj.getRole() == pyatspi.ROLE_SCROLL_BAR or not actionable(obj):
            continue
        count += 1
        name = obj.name or ""
        where = " in " + " / ".join(repr(p.name) for p in path if p.name) if path else ""
        if not name.strip():
            fault("no name: " + describe(obj) + where)
        elif name != name.strip():
            fault("name with surrounding blanks: " + describe(obj) + where)
        if obj.getRole() in VAGUE_ROLES:
            fault("role says nothing: " + describe(obj) + where)
    return count


def tab_stops(frame):
    """The controls Tab should visit in the frame's visible part: in visual order."""
    stops = []
    for obj, path in walk(frame):
        if obj.getRole() in ITEM_ROLES:
            continue
        s = states(obj)
        # A browser is one stop: Tab goes through its page and on to the next control.
        browser = any(c.getRole() in WEB_ROLES for c in children(obj))
        if not ((s.contains(pyatspi.STATE_FOCUSABLE) or browser) and s.contains(pyatspi.STATE_SHOWING)
                and s.contains(pyatspi.STATE_SENSITIVE)):
            continue
        # A read-only box is there to be read, not worked: no Tab stop needed.
        if obj.getRole() in TEXT_ROLES and (s.contains(pyatspi.STATE_READ_ONLY)
                                            or not s.contains(pyatspi.STATE_EDITABLE)):
            continue
        if any(p.getRole() in ITEM_ROLES or not states(p).contains(pyatspi.STATE_SHOWING)
               for p in path):
            continue
        stops.append((obj, path + (obj,)))

    def before(a, b):
        pa, pb = a[1], b[1]
        i = 0
        while i < len(pa) and i < len(pb) and pa[i] == pb[i]:
            i += 1
        if i == len(pa):
            return -1  # a holds b: the container comes first
        if i == len(pb):
            return 1
        xa, ya, wa, ha = extents(pa[i])
        xb, yb, wb, hb = extents(pb[i])
        side_by_side = min(ya + ha, yb + hb) > max(ya, yb)
        if side_by_side and xa != xb:
            return -1 if xa < xb else 1
        if ya != yb:
            return -1 if ya < yb else 1
        return -1 if xa < xb else (1 if xa > xb else 0)

    stops.sort(key=functools.cmp_to_key(before))
    return [obj for obj, _ in stops]


class FocusWatcher:
    def __init__(self):
        self.events = []
        pyatspi.Registry.registerEventListener(self.on_event, "object:state-changed:focused")

    def on_event(self, event):
        if event.detail1:
            self.events.append(event.source)

    def focused(self):
        """The latest object to take the focus that still holds it."""
        for obj in reversed(self.events):
            try:
                if obj.getState().contains(pyatspi.STATE_FOCUSED):
                    return obj
            except Exception:
                pass
        return None

    def stop(self):
        pyatspi.Registry.deregisterEventListener(self.on_event, "object:state-changed:focused")


def stop_of(obj, frame):
    """The Tab stop an object that has the focus belongs to: web content counts as its browser."""
    chain = [obj]
    try:
        parent = obj.parent
        while parent is not None and parent != frame:
            chain.append(parent)
            parent = parent.parent
    except Exception:
        return obj
    for i, item in enumerate(chain):
        if item.getRole() in WEB_ROLES:
            return chain[i + 1] if i + 1 < len(chain) else item
    return obj


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True,
                          timeout=10).stdout.split()


def press_tab_cycle(frame, pid, watcher, expected):
    title = re.escape(frame.name)
    windows = xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "^" + title + "$")
    if not windows:
        fault("the window %r is not on the X server" % frame.name)
        return []
    xdotool("windowfocus", "--sync", windows[0])
    visited = []
    # Up to once and a half round: the cycle has to close on itself. Keys that stay in one stop
    # (the links of a browser's page) do not count, within a limit.
    presses = misses = 0
    while len(visited) < len(expected) * 3 // 2 + 4 and presses < 100:
        presses += 1
        watcher.events = []
        xdotool("key", "Tab")
        end = time.monotonic() + 3
        while not watcher.events and time.monotonic() < end:
            pump(0.02)
        pump(0.05)  # the focus may pass on within the same key (into a browser's page)
        focused = watcher.focused()
        if focused is None:
            misses += 1
            if misses == 5:
                break  # Tab moves the focus no more
            continue
        stop = key_of(stop_of(focused, frame))
        if not visited or stop != visited[-1]:
            visited.append(stop)
        if len(visited) > 2 and stop == visited[0]:
            break
    return visited


def key_of(obj):
    """What tells one control from another: its role, name and place on the screen."""
    return (obj.getRoleName(), obj.name) + tuple(extents(obj))


def check_tab_order(label, frame, pid, watcher):
    started = time.monotonic()
    expected = [key_of(obj) for obj in tab_stops(frame)]
    visited = press_tab_cycle(frame, pid, watcher, expected)
    names = lambda keys: ["%s %s" % (k[1] or "", k[0]) for k in keys]
    if not visited:
        fault("%s: Tab moves the focus nowhere" % label)
        return
    start = visited[0]
    cycle = [start]
    for obj in visited[1:]:
        if obj == start:
            break
        cycle.append(obj)
    else:
        fault("%s: Tab does not come back to %s; visited %s" % (label, names([start]), names(visited)))
        return
    if start in expected:
        k = expected.index(start)
        expected = expected[k:] + expected[:k]
    if cycle != expected:
        fault("%s: Tab visits %s, the screen shows %s" % (label, names(cycle), names(expected)))
    print("%s: %d Tab stops (%.1f s)" % (label, len(cycle), time.monotonic() - started), flush=True)


def find_button(app, caption):
    for obj, _ in walk(app):
        if obj.name.strip() == caption and obj.getRole() in (
                pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
                pyatspi.ROLE_RADIO_BUTTON):
            return obj
    return None


def main():
    pid = int(sys.argv[1])
    buttons = sys.argv[2:]
    pyatspi.setTimeout(10000, 20000)
    app, frame = find_application(pid, 30)
    if app is None:
        print("the tool's main window is not on the accessibility bus", flush=True)
        return 2
    if frame.getRole() != pyatspi.ROLE_FRAME:
        fault("the main window is no frame: " + describe(frame))
    count = check_names_and_roles(app)
    print("%d controls a user can act on" % count, flush=True)
    watcher = FocusWatcher()
    check_tab_order("start", frame, pid, watcher)
    for caption in buttons:
        button = find_button(app, caption)
        if button is None:
            fault("no button %r" % caption)
            continue
        before = set(children(app))
        action = button.queryAction()
        names = [action.getName(i).lower() for i in range(action.nActions)]
        action.doAction(names.index("press") if "press" in names else 0)
        pump(0.8)
        dialogs = [w for w in children(app) if w not in before and showing(w)]
        check_names_and_roles(app)
        if dialogs:
            check_tab_order(caption, dialogs[0], pid, watcher)
            xdotool("key", "Escape")
            end = time.monotonic() + 10
            while time.monotonic() < end and showing(dialogs[0]):
                pump(0.1)
            pump(0.5)
        else:
            check_tab_order(caption, frame, pid, watcher)
    watcher.stop()
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
