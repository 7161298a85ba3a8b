# SPDX-License-Identifier: MIT
"""The window's accessibility tree, read through AT-SPI as a screen reader
reads it, window by window: the main window with the password prompt over
it, the box a cancelled prompt brings, the settings dialog and the help
window. In each, every control a user can reach or work has a name, the
controls a user looks for are there under their names with a description,
and nothing is named by a glyph alone.
    accessibility_test.py PID"""
import sys
import time

import pyatspi
from gi.repository import GLib

# Roles a user works; a node of one of these, or one that takes the focus,
# must have a name to be spoken by.
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_TEXT,
    pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_PROGRESS_BAR,
    pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_LINK,
}
# Names that only a sighted user can read into.
GLYPHS = {"?", "...", "\u2026", "*"}

failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def nodes(root):
    """Every node under root, root included, with its state read once."""
    found = []
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            found.append((node, node.getState()))
            stack.extend(c for c in node if c is not None)
        except Exception:  # a node that went while it was read
            continue
    return found


def role_name(role):
    return str(role).lower().replace("role_", "").replace("_", " ")


def label(node):
    return "%s %r in %r" % (node.getRoleName(), node.name, window_of(node))


def window_of(node):
    while node is not None and node.getRole() not in (
        pyatspi.ROLE_FRAME,
        pyatspi.ROLE_DIALOG,
        pyatspi.ROLE_ALERT,
    ):
        node = node.parent
    return node.name if node is not None else "?"


def application(pid, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                continue
        time.sleep(0.2)
    sys.exit("FAIL: the program never showed on the accessibility bus")


def titled(title, name):
    """Whether a window's title is name: the prompt's goes on to name the
    file it is for, or how many."""
    return title == name or title.startswith(name + " \u2013 ")


def await_window(app, name, timeout=20):
    """The program's top-level window of that name, once it shows."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        for window in app:
            try:
                if window is not None and titled(window.name, name) and window.getState().contains(
                    pyatspi.STATE_SHOWING
                ):
                    return window
            except Exception:
                continue
        time.sleep(0.2)
    fail("no window %r" % name)
    return None


def gone(app, name, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not any(w is not None and titled(w.name, name) for w in app):
            return
        time.sleep(0.2)
    fail("the window %r stayed" % name)


def spoken(node):
    """What a screen reader names a node by: its name, or on Linux, for a
    drop-down list, whose name is its choice, the label it is labelled by."""
    names = {node.name}
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names.update(relation.getTarget(i).name for i in range(relation.getNTargets()))
    return names


def find(window, role, name):
    for node, _ in nodes(window):
        if node.getRole() == role and name in spoken(node):
            return node
    return None


def press(window, role, name):
    """Works a control as a screen reader's user does: by its action."""
    node = find(window, role, name)
    if node is None:
        fail("nothing to press: %s %r" % (role_name(role), name))
        return
    try:
        node.queryAction().doAction(0)
    except GLib.GError as error:
        # A button that opens a modal window answers once the window is
        # closed; what was pressed shows by the window that opens.
        if "reply" not in str(error):
            raise


def check_window(window, expected):
    """Every reachable or working node named, none by a glyph, and each of
    expected (role, name) there with a description."""
    if window is None:
        return
    before = len(failures)
    if not window.name:
        fail("a window without a name")
    for node, state in nodes(window):
        role = node.getRole()
        works = role in INTERACTIVE or state.contains(pyatspi.STATE_FOCUSABLE)
        if works and not node.name.strip():
            fail("unnamed %s (description %r) in %r"
                 % (node.getRoleName(), node.description, window.name))
        if works and node.name.strip() in GLYPHS:
            fail("%s named by a glyph alone" % label(node))
    for role, name in expected:
        node = find(window, role, name)
        if node is None:
            fail("no %s named %r in %r" % (role_name(role), name, window.name))
        elif not node.description.strip():
            fail("%s has no description" % label(node))
    print("checked %r: %d nodes" % (window.name, len(nodes(window))))
    if len(failures) > before:  # what was seen, to tell why
        for node, state in nodes(window):
            print("  %s %r: %r" % (node.getRoleName(), node.name, node.description))


def main():
    pid = int(sys.argv[1])
    app = application(pid)
    R = pyatspi
    main_window = await_window(app, "Nocturo 1.2")
    prompt = await_window(app, "Enter password")
    check_window(main_window, [
        (R.ROLE_PUSH_BUTTON, "Encrypt"),
        (R.ROLE_PUSH_BUTTON, "Decrypt"),
        (R.ROLE_PUSH_BUTTON, "Settings"),
        (R.ROLE_PUSH_BUTTON, "Help"),
        (R.ROLE_PUSH_BUTTON, "OK"),
    ])
    check_window(prompt, [
        (R.ROLE_PASSWORD_TEXT, "Checking password"),
        (R.ROLE_CHECK_BOX, "Show the password"),
        (R.ROLE_PUSH_BUTTON, "Validate"),
        (R.ROLE_PUSH_BUTTON, "Cancel"),
    ])
    if prompt is not None:
        press(prompt, R.ROLE_PUSH_BUTTON, "Cancel")
    # The cancelled prompt's word, in a box.
    box = await_window(app, "Info")
    if box is not None:
        check_window(box, [])
        if find(box, R.ROLE_LABEL, "Operation aborted.") is None:
            fail("the box's text is not among its nodes")
        press(box, R.ROLE_PUSH_BUTTON, "OK")
        gone(app, "Info")

    press(main_window, R.ROLE_PUSH_BUTTON, "Settings")
    settings = await_window(app, "Settings")
    check_window(settings, [
        (R.ROLE_COMBO_BOX, "The handheld's code page:"),
        (R.ROLE_PUSH_BUTTON, "OK"),
        (R.ROLE_PUSH_BUTTON, "Cancel"),
    ])
    if settings is not None:
        press(settings, R.ROLE_PUSH_BUTTON, "Cancel")
        gone(app, "Settings")

    press(main_window, R.ROLE_PUSH_BUTTON, "Help")
    help_window = await_window(app, "Nocturo help")
    check_window(help_window, [(R.ROLE_PUSH_BUTTON, "Close")])

    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)
    print("every control named")


main()
