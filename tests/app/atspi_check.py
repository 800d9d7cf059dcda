#!/usr/bin/python3
"""What a real screen reader sees of the player, through the desktop's accessibility API (AT-SPI): the tabs and
buttons by name (a row's play button names its book), the covers and the tab bar named, nothing of the screen
under an open player sheet showing (and all of it again once the sheet closes), the library's
Audiobooks / Files control as radio buttons, a press on them, and the create-playlist alert announced as it
shows.

Run on an X server with a session bus: atspi_check.py PLAYER. Exits non-zero on the first thing missing."""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

WAIT_SECONDS = 60


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def find_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "harkwell":
            return app
    return None


def descendants(app, role, name=None):
    return pyatspi.findAllDescendants(
        app, lambda o: o.getRoleName() == role and (name is None or o.name == name))


def showing(objects):
    return [o for o in objects if o.getState().contains(pyatspi.STATE_SHOWING)]


def main():
    # The accessibility bus starts on first request; the player's bridge looks for it as it starts.
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.a11y.Bus.GetAddress"], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    player = subprocess.Popen([sys.argv[1]], env=env)
    heard = []

    def listen(event):
        source = event.source
        try:
            if source is not None and source.getRoleName() == "alert":
                heard.append((source.name, source.description))
        except GLib.GError:
            pass  # gone already (a closed sheet's controls)

    pyatspi.Registry.registerEventListener(listen, "object:state-changed:showing")
    result = {"error": "the player did not show on the accessibility bus"}
    deadline = time.monotonic() + WAIT_SECONDS

    def poll():
        # The tree can change while it is walked (a child gone between listing and reading it): such a walk
        # is tried again at the next tick. An exception would end the polling and leave the loop waiting.
        try:
            return step()
        except (TypeError, AttributeError, IndexError, GLib.GError):
            return True

    def step(state={"step": "app"}):
        if time.monotonic() > deadline:
            pyatspi.Registry.stop()
            return False
        app = find_app()
        if app is None:
            return True
        if state["step"] == "app":
            tabs = [t.name for t in descendants(app, "page tab")]
            if len(tabs) < 5:
                return True
            if tabs != ["Online", "Library", "Download", "Playlist", "Setting"]:
                result["error"] = "page tabs: %r" % tabs
                pyatspi.Registry.stop()
                return False
            downloads = [b.name for b in descendants(app, "push button") if b.name.startswith("Download ")]
            if not downloads:
                result["error"] = "no \"Download <book>\" button"
                pyatspi.Registry.stop()
                return False
            plays = [b.name for b in descendants(app, "push button") if b.name.startswith("Play ")]
            if not plays:
                result["error"] = "no \"Play <book>\" button"
                pyatspi.Registry.stop()
                return False
            covers = [i.name for i in descendants(app, "image") if i.name.startswith("Cover of ")]
            bars = [b.name for b in descendants(app, "page tab list")]
            if not covers or not bars or not all(bars):
                result["error"] = "covers %r, tab bars %r: unnamed" % (covers, bars)
                pyatspi.Registry.stop()
                return False
            # From here the states are read as the player reports them at each look: the client's cache keeps
            # what it read first, and the tabs (drawn, not widgets) send no event as their bar hides or shows.
            app.set_cache_mask(Atspi.Cache.NONE)
            descendants(app, "push button", plays[0])[0].queryAction().doAction(0)
            result["error"] = "the player sheet did not open"
            state["step"] = "sheet"
            return True
        if state["step"] == "sheet":
            # In place, the sheet is all there is to read: the tabs and rows under it do not show.
            under = [o.name for o in showing(descendants(app, "page tab") + descendants(app, "push button"))
                     if o.getRoleName() == "page tab" or o.name.startswith(("Download ", "Play "))]
            back = showing(descendants(app, "push button", "Back"))
            if under or not back:
                result["error"] = "under the player sheet, showing: %r (its Back button shown: %r)" % (
                    under, bool(back))
                return True
            back[0].queryAction().doAction(0)
            result["error"] = "the screen under the player sheet did not show again once it closed"
            state["step"] = "closed"
            return True
        if state["step"] == "closed":
            if len(showing(descendants(app, "page tab"))) < 5:
                return True
            descendants(app, "page tab", "Library")[0].queryAction().doAction(0)
            result["error"] = "the Audiobooks / Files control is not a pair of radio buttons"
            state["step"] = "library"
            return True
        if state["step"] == "library":
            radios = [r for r in descendants(app, "radio button")
                      if r.getState().contains(pyatspi.STATE_SHOWING)]
            if len(radios) < 2:
                return True
            checked = [r.name for r in radios if r.getState().contains(pyatspi.STATE_CHECKED)]
            if len(checked) != 1:
                result["error"] = "segments %r, checked %r" % ([r.name for r in radios], checked)
                pyatspi.Registry.stop()
                return False
            descendants(app, "page tab", "Playlist")[0].queryAction().doAction(0)
            result["error"] = "no \"+\" button on the Playlist tab"
            state["step"] = "add"
            return True
        if state["step"] == "add":
            add = [b for b in descendants(app, "push button", "+") if b.getState().contains(pyatspi.STATE_SHOWING)]
            if not add:
                return True
            add[0].queryAction().doAction(0)
            result["error"] = "the create-playlist alert was not announced"
            state["step"] = "alert"
            return True
        if any(name == "Tellaro Audiobooks HD" and description.startswith("Create new playlist")
               for name, description in heard):
            result["error"] = None
            pyatspi.Registry.stop()
            return False
        return True

    GLib.timeout_add(100, poll)
    try:
        pyatspi.Registry.start()
    finally:
        player.terminate()
        try:
            player.wait(timeout=20)
        except subprocess.TimeoutExpired:
            player.kill()
    if result["error"]:
        fail(result["error"] + " (heard: %r)" % heard)
    print("PASS: tabs, buttons, covers, the player sheet, segments and the alert seen through AT-SPI")


if __name__ == "__main__":
    main()
