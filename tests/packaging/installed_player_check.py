#!/usr/bin/python3
"""The installed player started alone, as its menu entry starts it, plays a bundled book: installed into a scratch
prefix, started with the bundled catalogue, a book's play button on the Online tab pressed where a pointer presses
(xdotool, at the place the accessibility bus gives), and the stream the streaming player then plays heard on a
null sink of this check's own.

Run on an X server with a session bus and a sound server: installed_player_check.py CMAKE BUILD_DIR.
Exits non-zero on the first thing missing."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from array import array

import pyatspi
from gi.repository import GLib

WAIT_SECONDS = 90
RATE = 16000


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


class Sink:
    """A null sink recorded from its monitor for as long as it exists."""

    def __init__(self):
        self.name = "installed_check_%d" % os.getpid()
        self.module = subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=" + self.name],
                                     check=True, capture_output=True, text=True).stdout.strip()
        self.data = bytearray()
        self.recorder = subprocess.Popen(["parec", "--device=" + self.name + ".monitor", "--format=s16le",
                                          "--channels=1", "--rate=%d" % RATE, "--raw", "--latency-msec=20"],
                                         stdout=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            chunk = self.recorder.stdout.read(3200)
            if not chunk:
                return
            self.data += chunk

    def take(self, pid):
        """Moves the playback stream of process pid here; False while it has none."""
        listed = subprocess.run(["pactl", "-f", "json", "list", "sink-inputs"], capture_output=True, text=True)
        for entry in json.loads(listed.stdout or "[]"):
            if entry.get("properties", {}).get("application.process.id") == str(pid):
                return subprocess.run(["pactl", "move-sink-input", str(entry["index"]), self.name]).returncode == 0
        return False

    def recent_rms(self, milliseconds):
        count = RATE * milliseconds // 1000
        samples = array("h", bytes(self.data[len(self.data) // 2 * 2 - 2 * count:len(self.data) // 2 * 2]))
        if len(samples) < count:
            return -1.0
        return (sum((s / 32768.0) ** 2 for s in samples) / len(samples)) ** 0.5

    def close(self):
        self.recorder.kill()
        self.recorder.wait()
        subprocess.run(["pactl", "unload-module", self.module])


def find_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "harkwell":
            return app
    return None


def showing_buttons(app, name):
    # A row's button names its book as well ("Play <book>").
    return [b for b in pyatspi.findAllDescendants(app, lambda o: o.getRoleName() == "push button"
                                                  and (o.name == name or o.name.startswith(name + " ")))
            if b.getState().contains(pyatspi.STATE_SHOWING)]


def click(widget):
    extents = widget.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def main():
    cmake, build = sys.argv[1], sys.argv[2]
    prefix = tempfile.mkdtemp(prefix="harkwell-installed-")
    serving = "serving the bundled books from %s/share/harkwell/sample-content" % os.path.realpath(prefix)
    home = tempfile.mkdtemp(prefix="harkwell-installed-home-")
    sink = None
    player = None
    log_path = os.path.join(home, "player.log")
    result = {"error": "the player did not show on the accessibility bus"}
    try:
        subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        sink = Sink()
        # The accessibility bus starts on first request; the player's bridge looks for it as it starts.
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.a11y.Bus.GetAddress"], check=True, stdout=subprocess.DEVNULL)
        # Folders of its own, so that no catalogue another run kept is in use.
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"))
        with open(log_path, "w") as log:
            player = subprocess.Popen([os.path.join(prefix, "bin", "harkwell")], env=env, stdout=log,
                                      stderr=subprocess.STDOUT)
        deadline = time.monotonic() + WAIT_SECONDS
        state = {"step": "online"}

        def poll():
            if time.monotonic() > deadline or player.poll() is not None:
                pyatspi.Registry.stop()
                return False
            app = find_app()
            if app is None:
                return True
            if state["step"] == "online":
                # The first book's play button on the Online tab opens the streaming player, which plays.
                plays = showing_buttons(app, "Play")
                if not plays:
                    return True
                click(plays[0])
                state["step"] = "stream"
                result["error"] = "the player's stream did not reach the sound server"
                return True
            if state["step"] == "stream":
                if sink.take(player.pid):
                    state["step"] = "heard"
                    result["error"] = "the player's stream stayed silent"
                return True
            if sink.recent_rms(100) > 0.01:
                result["error"] = None
                pyatspi.Registry.stop()
                return False
            return True

        GLib.timeout_add(100, poll)
        pyatspi.Registry.start()
    finally:
        if player is not None:
            player.terminate()
            try:
                player.wait(timeout=20)
            except subprocess.TimeoutExpired:
                player.kill()
        if sink is not None:
            sink.close()
        with open(log_path) as log:
            output = log.read()
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)
    if result["error"]:
        fail(result["error"] + "\n" + output)
    if serving not in output:
        fail("the installed player did not serve its bundled books itself:\n" + output)
    print("PASS: the installed player served and played a bundled book")


if __name__ == "__main__":
    main()
