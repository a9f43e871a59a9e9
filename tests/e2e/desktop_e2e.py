#!/usr/bin/env python3
"""Drives the built application as a user does, on a real X desktop of its own.

Starts Xvfb on a free display, a private session bus, openbox, an XEmbed tray host
(trayer) and a notification daemon (dunst), with a private HOME and XDG folders; then
clicks the tray icon, presses keys and types with xdotool, and checks what a user would
see: windows by title and size, the data files, the preferences file, the notifications
the daemon received, and where nothing else tells, the pixels a window shows (which
segment is pressed, the status marks of the history's rows, the menu's texts).

Every process started here runs in its own process group and dies with this one, and
all are stopped at the end, also when a step fails. A part that cannot start is a
failure, never a skip. On failure a screenshot is left in the artifacts folder.

Usage: desktop_e2e.py APPLICATION ARTIFACTS_DIR [BUNDLE_ID]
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
# Names the preferences file; the build passes the one it was configured with.
BUNDLE_ID = "com.zurazirovevev.launcher"
# Sheets carry their heading as their window title.
ADD_FOLDER_SHEET = "Add Folder"
ADD_ITEM_SHEET = "Add Bookmark"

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
                           "    idle_threshold = 0\n"
                           # Shown until handled: a loaded machine must not let one
                           # expire before the test clicks it.
                           "[urgency_low]\n    timeout = 0\n"
                           "[urgency_normal]\n    timeout = 0\n"
                           "[urgency_critical]\n    timeout = 0\n")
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

    def window_image(self, wid):
        """The window's pixels as the screen shows them: (width, height, RGB bytes)."""
        geometry = self.xdotool("getwindowgeometry", "--shell", wid)
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        width, height = int(values["WIDTH"]), int(values["HEIGHT"])
        data = subprocess.run(["import", "-window", wid, "-depth", "8", "rgb:-"], env=self.env,
                              capture_output=True, timeout=10).stdout
        if len(data) != width * height * 3:
            raise StepFailed(f"cannot read the pixels of window {wid}")
        return Image(width, height, data)

    def settled_image(self, wid):
        """The window's pixels once two looks in a row agree: it has finished drawing."""
        last = self.window_image(wid)
        for _ in range(20):
            time.sleep(0.1)
            image = self.window_image(wid)
            if image.data == last.data:
                return image
            last = image
        raise StepFailed(f"window {wid} keeps changing")

    def notifications(self):
        """Every notification the daemon holds in its history, oldest first."""
        out = self.run(["dunstctl", "history"]).stdout
        data = json.loads(out)["data"][0]
        return [{"summary": n["summary"]["data"], "body": n["body"]["data"]}
                for n in reversed(data)]


class Image:
    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def brightness(self, x0, y0, x1, y1):
        values = [sum(self.pixel(x, y)) / 3 for y in range(y0, y1) for x in range(x0, x1)]
        return sum(values) / len(values)

    def row(self, y, width):
        start = y * self.width * 3
        return self.data[start:start + width * 3]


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

    def window_ids(self):
        return {w[0] for w in self.d.app_windows()}

    def new_window(self, before, what, accept=lambda w: True, timeout=5):
        """The first visible window of the application not in `before` that `accept`s."""
        found = wait_for(lambda: next((w for w in self.d.app_windows()
                                       if w[0] not in before and accept(w)), None),
                         timeout, what)
        # A popup takes the keyboard once it has drawn itself.
        time.sleep(0.2)
        return found

    def focus_in(self, window, what):
        """Waits until the window manager has given the window the keyboard."""
        wait_for(lambda: self.d.xdotool("getwindowfocus", check=False).strip() == window[0],
                 5, f"{what} to have the keyboard")

    def wait_closed(self, wid, what, timeout=5):
        wait_for(lambda: wid not in self.window_ids(), timeout, what)

    def click(self, wid, x, y):
        self.d.xdotool("mousemove", "--window", wid, str(int(x)), str(int(y)), "click", "1")
        time.sleep(0.1)

    def type_text(self, text):
        self.d.xdotool("type", "--clearmodifiers", "--delay", "20", text)
        time.sleep(0.1)

    def open_sheet(self, window, title, what, *keys):
        """Focuses the window's search field with a click, then presses `keys` on the
        toolbar; the sheet is the new window titled with its heading."""
        before = self.window_ids()
        # The search field fills the top of the list column: 8 px margins round it.
        self.click(window[0], 120, 18)
        self.keys(*keys)
        sheet = self.new_window(before, what, lambda w: w[1] == title)
        self.focus_in(sheet, what)
        return sheet

    def prefs(self):
        """The preferences file as key -> value."""
        path = pathlib.Path(self.d.env["XDG_CONFIG_HOME"]) / f"{BUNDLE_ID}.conf"
        if not path.exists():
            return {}
        return dict(line.split("=", 1) for line in path.read_text().splitlines() if "=" in line)

    def displayed_notifications(self):
        return int(self.d.run(["dunstctl", "count", "displayed"]).stdout.strip() or 0)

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


def top_folder(tree, name):
    for node in tree or []:
        if "folder" in node and node["folder"]["_0"]["name"] == name:
            return node["folder"]["_0"]
    return None


# The settings window's layout: three segments in a row 20 px in from each side and
# 10 px down; the tab's content below; the footer's Done button at the bottom.
def segment_box(image, index):
    width = (image.width - 40) / 3
    left = int(20 + width * index)
    return left + 6, 14, left + 16, 19


def checked_segment(image):
    """The segment drawn pressed: the darkest one."""
    shades = [image.brightness(*segment_box(image, i)) for i in range(3)]
    darkest = min(range(3), key=lambda i: shades[i])
    others = [shades[i] for i in range(3) if i != darkest]
    return darkest if min(others) - shades[darkest] > 8 else None


def status_rows(image):
    """The history rows' status marks, top to bottom: "ok" for a green dot and text,
    "failed" for a red one, read from the right half of the list."""
    marks = []
    last_y = -10
    for y in range(45, image.height - 110):
        found = None
        for x in range(image.width // 2, image.width - 20):
            r, g, b = image.pixel(x, y)
            if g > 120 and g - r > 60 and g - b > 40:
                found = "ok"
                break
            if r > 180 and r - g > 100 and r - b > 100:
                found = "failed"
                break
        if not found:
            continue
        if y - last_y > 4:
            marks.append(found)
        last_y = y
    return marks


def combo_box_centre(image, x):
    """The first control with a frame at column x below the segments: two dark border
    rows with the control's lighter face between them."""
    y = 45
    while y < image.height // 2:
        if sum(image.pixel(x, y)) / 3 < 200:
            for end in range(y + 12, min(y + 40, image.height)):
                if sum(image.pixel(x, end)) / 3 < 200:
                    inside = [sum(image.pixel(x, i)) / 3 for i in range(y + 1, end)]
                    if all(200 <= v < 255 for v in inside):
                        return (y + end) // 2
                    break
        y += 1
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
    # The default tree is saved with the first change, the click (on the store's
    # writer thread, so the file may follow the click by a moment).
    tree = wait_for(lambda: s.read_json("bookmarks.json"), 5, "bookmarks.json written")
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


def second_start(s: Session):
    second = subprocess.run([s.app_path], env=s.d.env, capture_output=True, text=True,
                            timeout=15, preexec_fn=die_with_parent)
    if second.returncode != 0:
        raise StepFailed(f"a second start exited with {second.returncode}")
    if len(second.stderr.strip().splitlines()) != 1:
        raise StepFailed(f"a second start should say one line: {second.stderr!r}")
    if s.app.poll() is not None:
        raise StepFailed("the first copy ended when a second one started")


def wm_state(s: Session, wid):
    out = s.d.run(["xprop", "-id", wid, "WM_STATE"], check=False).stdout
    for line in out.splitlines():
        if "window state:" in line:
            return line.split(":", 1)[1].strip()
    return None


def window_icon_is_coloured(s: Session, wid):
    """Whether the window's _NET_WM_ICON holds colour, not a one-colour glyph."""
    out = s.d.run(["xprop", "-id", wid, "-notype", "32c", "_NET_WM_ICON"], check=False).stdout
    if "=" not in out:
        return False
    values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]
    while len(values) >= 2:
        width, height = values[0], values[1]
        pixels = values[2:2 + width * height]
        for argb in pixels:
            a, r, g, b = argb >> 24 & 255, argb >> 16 & 255, argb >> 8 & 255, argb & 255
            if a > 200 and max(r, g, b) - min(r, g, b) > 80:
                return True
        values = values[2 + width * height:]
    return False


def step_second_start(s: Session):
    # With no window open it opens the management window.
    second_start(s)
    manager = s.window_titled(MANAGEMENT_TITLE)
    icons = [w for w in s.d.app_windows() if w[4] <= 64 and w[5] <= 64]
    if len(icons) != 1:
        raise StepFailed(f"{len(icons)} tray icons after a second start")
    # The window carries the application's colour icon and the class the desktop
    # entry names, so the desktop ties it to the entry.
    wm_class = s.d.run(["xprop", "-id", manager[0], "WM_CLASS"], check=False).stdout
    if f'"{APP_CLASS}"' not in wm_class:
        raise StepFailed(f"the window's class is {wm_class.strip()!r}")
    if not window_icon_is_coloured(s, manager[0]):
        raise StepFailed("the window's icon is not the colour icon")
    # Minimised, a second start brings it back and gives it the keyboard.
    s.d.xdotool("windowminimize", manager[0])
    wait_for(lambda: wm_state(s, manager[0]) == "Iconic", 5, "the manager to be minimised")
    second_start(s)
    wait_for(lambda: wm_state(s, manager[0]) == "Normal", 5,
             "a second start to restore the minimised manager")
    s.focus_in(manager, "the restored manager")
    # Closed as a user closes it, for the steps that follow.
    s.keys("alt+F4")
    s.wait_closed(manager[0], "the manager to close")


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


def step_add_folder(s: Session):
    s.open_menu()
    s.keys("ctrl+comma")
    window = s.window_titled(MANAGEMENT_TITLE)
    s.focus_in(window, "the management window")
    # Search field, then the toolbar's "+" and its add-folder button.
    sheet = s.open_sheet(window, ADD_FOLDER_SHEET, "the add-folder sheet", "Tab", "Tab", "space")
    s.type_text("Dev Tools")
    s.keys("ctrl+Return")
    s.wait_closed(sheet[0], "the add-folder sheet to close")
    tree = wait_for(lambda: (t := s.read_json("bookmarks.json")) and top_folder(t, "Dev Tools")
                    and t, 5, "the new folder in bookmarks.json")
    last = tree[-1]
    if "folder" not in last or last["folder"]["_0"]["name"] != "Dev Tools" or \
            last["folder"]["_0"]["children"]:
        raise StepFailed(f"the new folder is not an empty last folder: {last}")


def step_add_bookmark(s: Session):
    window = s.window_titled(MANAGEMENT_TITLE)
    s.focus_in(window, "the management window")
    # "Add to:" the new folder: its menu lists the folders last, the new one at the end.
    before = s.window_ids()
    s.click(window[0], 120, 18)
    # Search field > "+" > add folder > settings > the "Add to:" button.
    s.keys("Tab", "Tab", "Tab", "Tab", "space")
    popup = s.new_window(before, "the add-to menu")
    s.keys("Up", "Return")
    s.wait_closed(popup[0], "the add-to menu to close")

    sheet = s.open_sheet(window, ADD_ITEM_SHEET, "the add-bookmark sheet", "Tab", "space")
    # It opens in Command mode with the name focused; its action type starts on "Open
    # in Terminal", the entry below it is "Run Silently".
    s.type_text("Say Hello")
    s.keys("Tab", "Tab", "Down", "Tab")
    s.type_text("echo hello")
    s.keys("ctrl+Return")
    s.wait_closed(sheet[0], "the add-bookmark sheet to close")
    folder = wait_for(lambda: (f := top_folder(s.read_json("bookmarks.json"), "Dev Tools"))
                      and f["children"] and f, 5, "the bookmark in bookmarks.json")
    children = folder["children"]
    if len(children) != 1 or "item" not in children[0]:
        raise StepFailed(f"the folder should hold one bookmark: {children}")
    item = children[0]["item"]["_0"]
    wanted = {"name": "Say Hello", "command": "echo hello", "actionType": "shell",
              "clickCount": 0}
    if {k: item.get(k) for k in wanted} != wanted:
        raise StepFailed(f"the bookmark was saved as {item}")


def step_tray_run(s: Session):
    s.d.run(["dunstctl", "close-all"])
    wait_for(lambda: s.displayed_notifications() == 0, 5, "no notification on screen")
    before = len(s.history())
    menu = s.open_menu()
    s.english_menu = s.d.settled_image(menu[0])
    # Broken Build, Quick Access, System Info, Websites, Dev Tools > Say Hello.
    s.keys("Down", "Down", "Down", "Down", "Down", "Right", "Return")
    record = s.wait_for_run("Say Hello", before)
    if record["exitCode"] != 0 or record["output"] != "hello" or record["command"] != "echo hello":
        raise StepFailed(f"Say Hello ran wrongly: {record}")
    item = wait_for(lambda: (i := find_item(s.read_json("bookmarks.json") or [], "Say Hello"))
                    and i["clickCount"] == 1 and i, 5, "the run counted in bookmarks.json")
    if item["clickCount"] != 1:
        raise StepFailed(f"the run was not counted: {item['clickCount']}")
    wait_for(lambda: s.displayed_notifications() == 1, 10, "the run's notification on screen")


def step_notification_opens_history(s: Session):
    bubble = wait_for(lambda: s.d.xdotool("search", "--onlyvisible", "--class", "Dunst",
                                          check=False).split(), 5, "the notification's window")
    geometry = s.d.xdotool("getwindowgeometry", "--shell", bubble[0])
    size = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    before = s.window_ids()
    s.click(bubble[0], int(size["WIDTH"]) // 2, int(size["HEIGHT"]) // 2)
    settings = s.new_window(before, "the settings window",
                            lambda w: w[1] == SETTINGS_TITLE, timeout=10)
    # The click closed the notification: it is in the daemon's history now.
    wait_for(lambda: s.displayed_notifications() == 0, 5, "the clicked notification to close")
    clicked = s.d.notifications()[-1]
    if "Say Hello" not in clicked["summary"] or clicked["body"] != "hello":
        raise StepFailed(f"the notification clicked reads wrongly: {clicked}")

    records = s.history()
    expected = ["ok" if r["exitCode"] == 0 else "failed" for r in records]

    def shows_history():
        image = s.d.window_image(settings[0])
        return checked_segment(image) == 2 and status_rows(image) == expected and image
    try:
        wait_for(shows_history, 5, "History with the runs")
    except StepFailed:
        image = s.d.window_image(settings[0])
        raise StepFailed(f"the settings window shows segment {checked_segment(image)} pressed "
                         f"and rows {status_rows(image)}; History with {expected} was expected")
    s.settings_window = settings


def step_language(s: Session):
    settings = s.settings_window
    management = s.window_titled(MANAGEMENT_TITLE)
    s.focus_in(settings, "the settings window")
    image = s.d.window_image(settings[0])
    left, top, right, bottom = segment_box(image, 0)
    s.click(settings[0], left + 20, top + 6)
    image = wait_for(lambda: (i := s.d.window_image(settings[0])) and checked_segment(i) == 0
                     and i, 5, "the General tab")
    # The language picker ends at the first card's inner edge: 20 + 14 px from the right.
    column = image.width - 38
    y = combo_box_centre(image, column)
    if y is None:
        raise StepFailed("no language picker in the General tab")
    before = s.window_ids()
    s.click(settings[0], column - 20, y)
    popup = s.new_window(before, "the language list")
    # The languages in order: English, then Simplified Chinese.
    s.keys("End", "Return")
    s.wait_closed(popup[0], "the language list to close")
    wait_for(lambda: s.prefs().get("appLanguage") == "zh-Hans", 5,
             "appLanguage=zh-Hans in the preferences file")
    wait_for(lambda: s.d.xdotool("getwindowname", settings[0]).strip() == SETTINGS_TITLE_ZH, 5,
             "the settings window's new title")
    wait_for(lambda: s.d.xdotool("getwindowname", management[0]).strip() == MANAGEMENT_TITLE_ZH,
             5, "the management window's new title")

    # A closed management window, so that the menu's Manage entry has to make a new one.
    s.d.xdotool("windowactivate", "--sync", management[0])
    s.focus_in(management, "the management window")
    s.keys("alt+F4")
    s.wait_closed(management[0], "the management window to close")

    menu = s.open_menu()
    chinese = s.d.settled_image(menu[0])
    english = s.english_menu
    # The bookmarks at the top read as before; the fixed entries below them changed.
    width = min(english.width, chinese.width) - 40
    height = min(english.height, chinese.height)
    differing = [y for y in range(height) if english.row(y, width) != chinese.row(y, width)]
    if not differing and (english.width, english.height) == (chinese.width, chinese.height):
        raise StepFailed("the tray menu looks the same in Chinese")
    if differing and differing[0] < height * 0.4:
        raise StepFailed(f"the tray menu's bookmarks changed from row {differing[0]} of {height}")
    before = s.window_ids()
    s.keys("ctrl+comma")
    s.new_window(before, "a new management window in Chinese",
                 lambda w: w[1] == MANAGEMENT_TITLE_ZH)


def step_quit(s: Session):
    s.quit_app()
    if s.d.app_windows():
        raise StepFailed(f"windows left after Quit: {s.d.app_windows()}")


STEPS = [
    ("first start shows the tray icon", step_first_start),
    ("a bookmark chosen in the menu runs, is counted, recorded and notified", step_menu_run),
    ("a second start hands over, shows the manager and restores it", step_second_start),
    ("Manage opens the management window", step_manage_opens),
    ("a failing command is recorded and notified as a failure", step_failing_command),
    ("a folder is added from the management window's toolbar", step_add_folder),
    ("a bookmark is added into it with the add-bookmark sheet", step_add_bookmark),
    ("the new bookmark runs from the tray menu and is notified", step_tray_run),
    ("the notification opens Settings on History listing the runs",
     step_notification_opens_history),
    ("Chinese chosen in General retitles the windows and the menu", step_language),
    ("Quit ends the application", step_quit),
]


def main():
    global BUNDLE_ID
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    if len(sys.argv) == 4:
        BUNDLE_ID = sys.argv[3]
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
