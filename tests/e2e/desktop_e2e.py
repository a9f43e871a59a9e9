#!/usr/bin/env python3
"""Drives the built application as a user does, on a real X desktop of its own.

Starts Xvfb on a free display, a private session bus, openbox, an XEmbed tray host
(trayer) and a notification daemon (dunst), with a private HOME and XDG folders; then
clicks the tray icon, presses keys and types with xdotool, and checks what a user would
see: windows by title, the data files, the notifications the daemon received.

Every process started here runs in its own process group and dies with this one, and
all are stopped at the end, also when a step fails. A part that cannot start is a
failure, never a skip. On failure a screenshot is left in the artifacts folder.

Usage: desktop_e2e.py APPLICATION ARTIFACTS_DIR
"""

import ctypes
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid

APP_CLASS = "zurazirovevev"
MANAGEMENT_TITLE = "ZurazIrovevev — Bookmark Manager"
MANAGEMENT_TITLE_ZH = "芬沃书签 — 书签管理"
SETTINGS_TITLE = "Settings"
SETTINGS_TITLE_ZH = "设置"

PR_SET_PDEATHSIG = 1


class StepFailed(Exception):
    pass


def die_with_parent():
    # A harness killed by a timeout must not leave its desktop behind.
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Desktop:
    def __init__(self, root: pathlib.Path):
        self.root = root
        self.processes = []  # (name, Popen)
        home = root / "home"
        runtime = root / "runtime"
        for d in (home, runtime, home / ".local/share", home / ".config", home / ".cache"):
            d.mkdir(parents=True, exist_ok=True)
        runtime.chmod(0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "XDG_RUNTIME_DIR": str(runtime),
            "XDG_DATA_HOME": str(home / ".local/share"),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_CACHE_HOME": str(home / ".cache"),
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "SHELL": "/bin/bash",
            "QT_QPA_PLATFORM": "xcb",
        }

    # --- processes -------------------------------------------------------------
    def spawn(self, name, argv, pass_fds=(), env=None):
        log = open(self.root / f"{name}.log", "ab")
        try:
            proc = subprocess.Popen(
                argv,
                env=env or self.env,
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=subprocess.STDOUT,
                pass_fds=pass_fds,
                start_new_session=True,
                preexec_fn=die_with_parent,
            )
        except OSError as error:
            raise StepFailed(f"{name} cannot start: {error}")
        finally:
            log.close()
        self.processes.append((name, proc))
        return proc

    def stop(self):
        for name, proc in reversed(self.processes):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + 3
        for name, proc in reversed(self.processes):
            try:
                proc.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait()
        self.processes.clear()

    def start(self):
        read_fd, write_fd = os.pipe()
        xvfb = self.spawn("xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                   "1280x800x24", "-nolisten", "tcp"], pass_fds=(write_fd,))
        os.close(write_fd)
        display = b""
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and not display.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            display += chunk
        os.close(read_fd)
        if not display.strip() or xvfb.poll() is not None:
            raise StepFailed("Xvfb did not start")
        self.env["DISPLAY"] = ":" + display.decode().strip()

        bus_config = self.root / "bus.conf"
        bus_config.write_text(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type>"
            f"<listen>unix:path={self.root}/bus</listen>"
            "<auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
        self.spawn("dbus", ["dbus-daemon", "--nofork", f"--config-file={bus_config}"])
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={self.root}/bus"
        wait_for(lambda: (self.root / "bus").exists(), 10, "the session bus to listen")

        self.spawn("openbox", ["openbox"])
        self.spawn("trayer", ["trayer", "--edge", "top", "--align", "right",
                              "--widthtype", "request", "--height", "24", "--SetDockType", "true"])
        dunstrc = self.root / "dunstrc"
        dunstrc.write_text("[global]\n"
                           "    origin = bottom-right\n"
                           "    offset = 10x10\n"
                           "    mouse_left_click = do_action, close_current\n"
                           "    idle_threshold = 0\n")
        self.spawn("dunst", ["dunst", "-config", str(dunstrc)])
        wait_for(lambda: self.run(["dunstctl", "is-paused"], check=False).returncode == 0, 10,
                 "dunst to answer on the bus")
        wait_for(lambda: self.xdotool("search", "--class", "trayer", check=False).strip(), 10,
                 "the tray host's window")

    # --- commands --------------------------------------------------------------
    def run(self, argv, check=True, timeout=10):
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise StepFailed(f"{argv[0]} failed: {result.stderr.strip()}")
        return result

    def xdotool(self, *args, check=True):
        return self.run(["xdotool", *args], check=check).stdout

    def screenshot(self, path):
        self.run(["import", "-window", "root", str(path)], check=False)

    def app_windows(self):
        """Visible windows of the application: (id, title, x, y, width, height)."""
        out = self.xdotool("search", "--onlyvisible", "--class", APP_CLASS, check=False)
        windows = []
        for wid in out.split():
            geometry = self.xdotool("getwindowgeometry", "--shell", wid, check=False)
            values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
            if "WIDTH" not in values:
                continue
            title = self.xdotool("getwindowname", wid, check=False).strip()
            windows.append((wid, title, int(values["X"]), int(values["Y"]),
                            int(values["WIDTH"]), int(values["HEIGHT"])))
        return windows

    def notifications(self):
        """Every notification the daemon holds in its history, oldest first."""
        out = self.run(["dunstctl", "history"]).stdout
        data = json.loads(out)["data"][0]
        return [{"summary": n["summary"]["data"], "body": n["body"]["data"]}
                for n in reversed(data)]


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise StepFailed(f"timed out waiting for {what}")
        time.sleep(0.1)


class Session:
    def __init__(self, desktop: Desktop, app: str):
        self.d = desktop
        self.app_path = app
        self.app = None
        self.data = pathlib.Path(desktop.env["XDG_DATA_HOME"])

    # --- the application ---------------------------------------------------------
    def start_app(self):
        self.app = self.d.spawn("app", [self.app_path])
        self.tray_icon()
        return self.app

    def tray_icon(self):
        def find():
            for w in self.d.app_windows():
                if w[4] <= 64 and w[5] <= 64:
                    return w
            return None
        return wait_for(find, 15, "the tray icon")

    def data_file(self, name):
        files = list(self.data.glob(f"*/{name}"))
        return files[0] if files else None

    def read_json(self, name):
        path = self.data_file(name)
        if not path:
            return None
        try:
            return json.loads(path.read_text())
        except ValueError:
            return None

    def open_menu(self):
        icon = self.tray_icon()
        before = {w[0] for w in self.d.app_windows()}
        self.d.xdotool("mousemove", "--window", icon[0], "8", "8", "click", "1")

        def menu():
            for w in self.d.app_windows():
                if w[0] not in before and w[5] > 64:
                    return w
            return None
        found = wait_for(menu, 5, "the tray menu to open")
        time.sleep(0.2)
        return found

    def keys(self, *keys):
        for key in keys:
            self.d.xdotool("key", "--clearmodifiers", key)
            time.sleep(0.08)

    def window_titled(self, title, timeout=5):
        return wait_for(lambda: next((w for w in self.d.app_windows() if w[1] == title), None),
                        timeout, f"a window titled {title!r}")

    def history(self):
        return self.read_json("exec_history.json") or []

    def wait_for_run(self, name, count_before, timeout=10):
        def found():
            records = self.history()
            if len(records) > count_before and records[0]["bookmarkName"] == name:
                return records[0]
            return None
        return wait_for(found, timeout, f"a run of {name!r} in exec_history.json")

    def closed_notifications(self):
        self.d.run(["dunstctl", "close-all"])
        time.sleep(0.2)
        return self.d.notifications()

    def quit_app(self):
        self.open_menu()
        self.keys("ctrl+q")
        try:
            code = self.app.wait(10)
        except subprocess.TimeoutExpired:
            raise StepFailed("Quit did not end the application")
        if code != 0:
            raise StepFailed(f"the application exited with {code} after Quit")


def find_item(nodes, name):
    for node in nodes:
        if "item" in node and node["item"]["_0"]["name"] == name:
            return node["item"]["_0"]
        if "folder" in node:
            found = find_item(node["folder"]["_0"]["children"], name)
            if found:
                return found
    return None


# --- the steps ------------------------------------------------------------------------

def step_first_start(s: Session):
    s.start_app()
    if s.read_json("bookmarks.json") is not None:
        raise StepFailed("a first start wrote bookmarks.json before any change")


def step_menu_run(s: Session):
    # System Info > Disk Usage, through the menu's own keyboard navigation.
    s.open_menu()
    s.keys("Down", "Down", "Right", "Down", "Return")
    record = s.wait_for_run("Disk Usage", 0)
    if record["exitCode"] != 0 or "Filesystem" not in record["output"]:
        raise StepFailed(f"Disk Usage ran wrongly: {record}")
    # The default tree is saved with the first change, the click.
    tree = s.read_json("bookmarks.json")
    names = [n["folder"]["_0"]["name"] for n in tree if "folder" in n]
    if names != ["Quick Access", "System Info", "Websites"]:
        raise StepFailed(f"the first save did not hold the default tree: {names}")
    item = find_item(tree, "Disk Usage")
    if item["clickCount"] != 1:
        raise StepFailed(f"the run was not counted: {item['clickCount']}")
    notes = wait_for(lambda: [n for n in s.closed_notifications() if "Disk Usage" in n["summary"]],
                     10, "the run's notification")
    if "Filesystem" not in notes[-1]["body"]:
        raise StepFailed(f"the notification does not show the output: {notes[-1]}")


def step_second_start(s: Session):
    second = subprocess.run([s.app_path], env=s.d.env, capture_output=True, text=True,
                            timeout=15, preexec_fn=die_with_parent)
    if second.returncode != 0:
        raise StepFailed(f"a second start exited with {second.returncode}")
    if len(second.stderr.strip().splitlines()) != 1:
        raise StepFailed(f"a second start should say one line: {second.stderr!r}")
    if s.app.poll() is not None:
        raise StepFailed("the first copy ended when a second one started")
    icons = [w for w in s.d.app_windows() if w[4] <= 64 and w[5] <= 64]
    if len(icons) != 1:
        raise StepFailed(f"{len(icons)} tray icons after a second start")


def step_manage_opens(s: Session):
    s.open_menu()
    s.keys("ctrl+comma")
    s.window_titled(MANAGEMENT_TITLE)


def step_failing_command(s: Session):
    s.quit_app()
    path = s.data_file("bookmarks.json")
    tree = json.loads(path.read_text())
    failing = {"item": {"_0": {
        "id": str(uuid.uuid4()).upper(), "name": "Broken Build", "icon": "hammer",
        "command": "echo 'make: *** missing' >&2; exit 3", "actionType": "shell",
        "clickCount": 0}}}
    path.write_text(json.dumps([failing] + tree, ensure_ascii=False, separators=(",", ":")))
    s.start_app()
    before = len(s.history())
    s.open_menu()
    s.keys("Down", "Return")
    record = s.wait_for_run("Broken Build", before)
    if record["exitCode"] != 3:
        raise StepFailed(f"the failing command was recorded as {record['exitCode']}")
    notes = wait_for(lambda: [n for n in s.closed_notifications()
                              if "Broken Build" in n["summary"]], 10, "the failure notification")
    if not notes[-1]["summary"].startswith("❌") or "missing" not in notes[-1]["body"]:
        raise StepFailed(f"the failure notification reads wrongly: {notes[-1]}")


def step_quit(s: Session):
    s.quit_app()


STEPS = [
    ("first start shows the tray icon", step_first_start),
    ("a bookmark chosen in the menu runs, is counted, recorded and notified", step_menu_run),
    ("a second start hands over and exits", step_second_start),
    ("Manage opens the management window", step_manage_opens),
    ("a failing command is recorded and notified as a failure", step_failing_command),
    ("Quit ends the application", step_quit),
]


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    app = os.path.abspath(sys.argv[1])
    artifacts = pathlib.Path(sys.argv[2])
    artifacts.mkdir(parents=True, exist_ok=True)
    root = pathlib.Path(tempfile.mkdtemp(prefix="desktop-e2e-"))
    desktop = Desktop(root)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    failed = None
    try:
        desktop.start()
        session = Session(desktop, app)
        for title, step in STEPS:
            started = time.monotonic()
            step(session)
            print(f"ok   {title} ({time.monotonic() - started:.1f} s)", flush=True)
    except (StepFailed, subprocess.TimeoutExpired, OSError, KeyError, ValueError) as error:
        failed = error
        shot = artifacts / "desktop-e2e-failure.png"
        if "DISPLAY" in desktop.env:
            desktop.screenshot(shot)
        print(f"FAIL {error}", flush=True)
        print(f"     screenshot: {shot}; logs: {artifacts}", flush=True)
    finally:
        desktop.stop()
        for log in root.glob("*.log"):
            shutil.copy(log, artifacts / log.name)
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
