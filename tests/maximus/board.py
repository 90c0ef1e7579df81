"""A two-node Maximus board with Tarvex in its wrapper loops, and callers who
telnet in: the pieces that scripts/maximus-test and scripts/maximus-demo share.

The board is an installed Maximus (build.sh PREFIX) whose configuration this
module edits in place: the after-call errorlevel, the nightly event, a menu of
Tarvex's bulletins.  Its clock is libfaketime's, read from a file at every
call, so that the test moves the board through a day and a night.
"""

import ctypes
import datetime
import random
import select
import glob
import math
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import time

import pexpect
import pyte

HERE = os.path.dirname(os.path.abspath(__file__))
NODE_LOOP = os.path.join(HERE, "node-loop")
FAKETIME_LIBS = ["/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                 "/usr/lib/faketime/libfaketime.so.1"]

# The bulletin menu: key, display file, description (its first letter is
# the key Maximus takes).
# The menu shows 19 characters of a description; the first is its key.
BULLETINS = [
    ("T", "tx_today", "Today's callers"),
    ("Y", "tx_yeday", "Yesterday's callers"),
    ("L", "tx_lastc", "Last callers"),
    ("U", "tx_kuls", "Uploaders, top Kb"),
    ("D", "tx_kdls", "Downloaders, top Kb"),
    ("C", "tx_calls", "Callers, top calls"),
    ("W", "tx_wrati", "Worst d/l ratio"),
    ("B", "tx_brati", "Best download ratio"),
    ("S", "tx_sys", "System statistics"),
    ("1", "tx_use1", "1 Usage, week"),
    ("2", "tx_use2", "2 Usage, month"),
    ("3", "tx_use3", "3 Usage, quarter"),
    ("4", "tx_01u1", "4 Node 1, week"),
    ("5", "tx_02u1", "5 Node 2, week"),
    ("N", "tx_node", "Node comparison"),
    ("I", "tx_info", "Info on bulletins"),
]
assert all(len(desc) <= 19 and desc[0] == key for key, _, desc in BULLETINS)

class FaketimeShared:
    """The shared memory and semaphore that libfaketime's processes share.
    Each process it is loaded into without them makes its own, named after
    its process id, and a killed one leaves them in /dev/shm: a later
    process of the same id then fails to start (exit code 1).  The board
    makes one pair, under an id no process has, for all its processes, and
    removes it at the end."""

    def __init__(self):
        self.ident = 5000000 + os.getpid()  # above every pid_max
        self.sem = "/faketime_sem_%d" % self.ident
        self.shm = "/faketime_shm_%d" % self.ident
        libc = ctypes.CDLL(None, use_errno=True)
        libc.sem_open.restype = ctypes.c_void_p
        libc.sem_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
        libc.sem_close.argtypes = [ctypes.c_void_p]
        libc.sem_unlink.argtypes = [ctypes.c_char_p]
        self.libc = libc
        self.remove()
        sem = libc.sem_open(self.sem.encode(), os.O_CREAT | os.O_EXCL, 0o600, 1)
        assert sem, "sem_open %s: errno %d" % (self.sem, ctypes.get_errno())
        libc.sem_close(sem)
        fd = os.open("/dev/shm" + self.shm, os.O_CREAT | os.O_EXCL | os.O_RDWR, 0o600)
        os.ftruncate(fd, 8)
        os.close(fd)

    def value(self):
        return self.sem + " " + self.shm

    def remove(self):
        try:
            os.unlink("/dev/shm" + self.shm)
        except FileNotFoundError:
            pass
        self.libc.sem_unlink(self.sem.encode())


def faketime_lib():
    for path in FAKETIME_LIBS:
        if os.path.exists(path):
            return path
    return None


def deadline(seconds):
    end = time.monotonic() + seconds
    return lambda: time.monotonic() > end


def edit(path, fn):
    with open(path, encoding="latin-1") as f:
        text = f.read()
    new = fn(text)
    with open(path, "w", encoding="latin-1") as f:
        f.write(new)


def bulletins(nodes):
    """The TARVEX menu: BULLETINS with the weekly graph of every node."""
    out = [b for b in BULLETINS if not re.match(r"tx_[0-9A-F]{2}u1$", b[1])]
    at = next(i for i, b in enumerate(out) if b[1] == "tx_node")
    graphs = [(str(4 + k), "tx_%02Xu1" % n, "%d Node %d usage, week" % (4 + k, n)) for k, n in enumerate(nodes)]
    return out[:at] + graphs + out[at:]


class Board:
    def __init__(self, prefix, tarvex, port, name="tvxboard", nodes=(1, 2)):
        self.prefix = os.path.realpath(prefix)
        self.nodes = list(nodes)
        self.bulletins = bulletins(self.nodes)
        # Each node has a port of its own too (see start), beside the one
        # that hands a caller to the first free node.
        self.node_ports = {}
        self.node_socats = []
        self.tarvex = tarvex
        self.port = port
        self.tvxdir = os.path.join(self.prefix, "tarvex")
        self.misc = os.path.join(self.prefix, "etc", "misc")
        self.clock_file = os.path.join(self.prefix, "faketime.rc")
        self.tmux = ["tmux", "-L", os.environ.get("MAXIMUS_BOARD_TMUX", name + str(os.getpid()))]
        self.pid_file = None
        self.faketime_shared = FaketimeShared()
        self.socat = None
        self.set_clock(datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None))

    # -- the clock ---------------------------------------------------------
    def set_clock(self, when):
        """The board's clock shows `when` (UTC) now and runs on at the real rate."""
        epoch = when.replace(tzinfo=datetime.timezone.utc).timestamp()
        # Up, never down: a clock set to 07:29:59.6 for 07:30 gave a logon
        # that Maximus's last-user record timed 7:29 and callers.bbs 7:30.
        self.offset = math.ceil(epoch - time.time())
        self._write_clock()

    def advance(self, minutes):
        self.offset += int(minutes * 60)
        self._write_clock()

    def now(self):
        return datetime.datetime.utcfromtimestamp(time.time() + self.offset)

    def _write_clock(self):
        tmp = self.clock_file + ".new"
        with open(tmp, "w") as f:
            f.write("%+d\n" % self.offset)
        os.replace(tmp, self.clock_file)

    def env(self):
        env = {"TZ": "UTC", "TARVEX": self.tarvex, "LD_PRELOAD": faketime_lib(),
               "FAKETIME_TIMESTAMP_FILE": self.clock_file, "FAKETIME_NO_CACHE": "1",
               "FAKETIME_SHARED": self.faketime_shared.value(),
               # File times stay the disk's: Maximus checks its compiled files by them.
               "NO_FAKE_STAT": "1",
               # A sanitizer build of Tarvex starts with libfaketime loaded before its runtime.
               "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0",
                                                      "log_path=" + self.sanitizer_log])),
               "UBSAN_OPTIONS": ":".join(filter(None, [os.environ.get("UBSAN_OPTIONS"),
                                                       "log_path=" + self.sanitizer_log])),
               # Only an Alt-X the test pressed is a local logon (see node-loop).
               "NODE_LOOP_ALT_X": self.alt_x_mark,
               "NODE_LOOP_LOG": self.loop_log_path}
        return env

    @property
    def loop_log_path(self):
        return os.path.join(self.prefix, "node-loop.log")

    @property
    def sanitizer_log(self):
        """Where a sanitizer build of Tarvex reports (its standard error is
        the node's console, which Maximus draws over)."""
        return os.path.join(self.prefix, "sanitizer")

    def loop_log(self):
        try:
            with open(self.loop_log_path) as f:
                text = f.read()
        except FileNotFoundError:
            text = ""
        for name in sorted(glob.glob(self.sanitizer_log + ".*")):
            with open(name, errors="replace") as f:
                text += "--- %s ---\n%s" % (name, f.read())
        return text

    @property
    def alt_x_mark(self):
        return os.path.join(self.prefix, "alt-x")

    def press_alt_x(self, node):
        """Alt-X at the node's waiting screen, marked first for the node loop."""
        open("%s.%d" % (self.alt_x_mark, node), "w").close()
        self.keys(node, "M-x")

    # -- configuration -----------------------------------------------------
    def configure(self, tarvex_ctl, bbs_name="Test Board", settings=None):
        """`settings` replaces the values of tarvex.ctl lines, keyword by keyword."""
        etc = os.path.join(self.prefix, "etc")

        def after_call(text):
            text, n = re.subn(r"(?m)^(\s*After Call Exit\s+)\d+", r"\g<1>5", text)
            assert n == 1, "no 'After Call Exit' line in max.ctl"
            # The test moves the clock on by many minutes during a call.
            text, n = re.subn(r"(?m)^(\s*Input Timeout\s+)\d+", r"\g<1>120", text)
            assert n == 1, "no 'Input Timeout' line in max.ctl"
            return text
        edit(os.path.join(etc, "max.ctl"), after_call)

        def menus(text):
            main = text.index("Menu MAIN")
            end = text.index("End Menu", main)
            entry = '        Display_Menu    TARVEX                  Demoted "Tarvex bulletins"\n\n'
            text = text[:end] + entry + text[end:]
            menu = ["", "Menu TARVEX", "        Title           TARVEX BULLETINS (%t mins)", ""]
            for key, name, desc in self.bulletins:
                menu.append('        Display_File    etc/misc/%-16s Demoted "%s"' % (name, desc))
            menu += ['        Display_Menu    MAIN                    Demoted "Main menu"',
                     "End Menu", ""]
            text += "\n".join(menu)
            # The FILE menu's MEX header crashes max (as the message menu's
            # does): without it the menu and its transfers work.
            text, n = re.subn(r"(?m)^\s*HeaderFile\s+:m/headfile\s*\n", "", text)
            assert n == 1, "no HeaderFile of the FILE menu in menus.ctl"
            return text
        edit(os.path.join(etc, "menus.ctl"), menus)
        # File area 1 (the first a caller is in): downloads from its
        # directory, uploads into the unchecked files'.
        for d in (self.download_dir, self.upload_dir):
            os.makedirs(d, exist_ok=True)

        out = subprocess.run(["bin/silt", "etc/max", "-x"], cwd=self.prefix, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        assert out.returncode == 0, out.stdout.decode("latin-1")[-2000:]

        os.makedirs(self.tvxdir, exist_ok=True)
        with open(tarvex_ctl, encoding="latin-1", newline="") as f:
            ctl = f.read()
        ctl, n1 = re.subn(r"(?mi)^(\s*bbsname\s+)\S+", r"\g<1>" + bbs_name.replace(" ", "_"), ctl)
        ctl, n2 = re.subn(r"(?mi)^(\s*lines\s+)\d+", r"\g<1>%d" % max(self.nodes), ctl)
        assert n1 == 1 and n2 == 1, "bbsname or lines not found in tarvex.ctl"
        for key, value in (settings or {}).items():
            ctl, n = re.subn(r"(?mi)^(\s*%s\s+).*?(\r?)$" % key, lambda m: m.group(1) + value + m.group(2), ctl)
            assert n == 1, "no %s line in tarvex.ctl" % key
        self.ctl_text = ctl
        with open(os.path.join(self.tvxdir, "tarvex.ctl"), "w", encoding="latin-1", newline="") as f:
            f.write(ctl)

    download_dir = property(lambda self: os.path.join(self.prefix, "spool", "file", "newup"))
    upload_dir = property(lambda self: os.path.join(self.prefix, "spool", "file", "uncheck"))

    def add_download(self, name, size):
        """A file of `size` bytes that callers can download from file area 1."""
        data = random.Random(name).randbytes(size)
        with open(os.path.join(self.download_dir, name), "wb") as f:
            f.write(data)
        with open(os.path.join(self.download_dir, "files.bbs"), "a", encoding="latin-1", newline="") as f:
            f.write("%-12s A file for the board test\r\n" % name)

    # -- the running board -------------------------------------------------
    def start(self):
        # What build.sh's own logon of the sysop left in Maximus's records.
        self.log_start = os.path.getsize(os.path.join(self.prefix, "log", "max.log"))
        self.calls_start = os.path.getsize(os.path.join(self.prefix, "etc", "callers.bbs")) // 128
        env = " ".join("%s=%s" % (k, shq(v)) for k, v in self.env().items())
        for node in self.nodes:
            cmd = "env %s %s %s %d %s" % (env, shq(NODE_LOOP), shq(self.prefix), node, shq(self.tvxdir))
            if node == self.nodes[0]:
                subprocess.run(self.tmux + ["new-session", "-d", "-s", "board", "-n", "node%d" % node,
                                            "-x", "80", "-y", "25", cmd], check=True, timeout=20)
            else:
                subprocess.run(self.tmux + ["new-window", "-d", "-t", "board", "-n", "node%d" % node, cmd],
                               check=True, timeout=20)
        # maxcomm finds the node sockets in its working directory.
        self.socat = subprocess.Popen(
            ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % self.port,
             "EXEC:%s/bin/maxcomm,nofork" % self.prefix],
            cwd=self.prefix, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        # maxcomm takes the first node socket of its working directory: a
        # directory holding only node N's socket sends the caller to node N.
        for node in self.nodes:
            route = os.path.join(self.prefix, "route", str(node))
            os.makedirs(route, exist_ok=True)
            link = os.path.join(route, "maxipc%d" % node)
            if not os.path.lexists(link):
                os.symlink(os.path.join(self.prefix, "maxipc%d" % node), link)
            self.node_ports[node] = free_port()
            self.node_socats.append(subprocess.Popen(
                ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % self.node_ports[node],
                 "EXEC:%s/bin/maxcomm,nofork" % self.prefix],
                cwd=route, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True))
        if self.pid_file:
            with open(self.pid_file, "w") as f:
                f.write("".join("%d\n" % p.pid for p in [self.socat] + self.node_socats))
        self.wait_listening(self.socat, self.port, 30)
        for node, socat in zip(self.nodes, self.node_socats):
            self.wait_listening(socat, self.node_ports[node], 30)
        self.wait_idle(self.nodes, 60)

    def wait_listening(self, socat, port, seconds):
        """Until socat listens on the port (/proc/net/tcp, state 0A)."""
        late = deadline(seconds)
        want = ":%04X" % port
        while True:
            with open("/proc/net/tcp") as f:
                inodes = [l.split()[9] for l in f.readlines()[1:]
                          if l.split()[1].endswith(want) and l.split()[3] == "0A"]
            if inodes:
                # The port was free when it was chosen; another board that
                # took it since would get this board's callers.
                ours = set()
                for fd in glob.glob("/proc/%d/fd/*" % socat.pid):
                    try:
                        ours.add(os.readlink(fd))
                    except OSError:
                        pass
                if any("socket:[%s]" % i in ours for i in inodes):
                    return
                raise AssertionError("port %d is another program's, not this board's socat" % port)
            if socat.poll() is not None or late():
                raise AssertionError("socat does not listen on 127.0.0.1:%d" % port)
            time.sleep(0.1)

    def node_listening(self, node):
        return os.path.exists(os.path.join(self.prefix, "maxipc%d" % node))

    def wait_idle(self, nodes, seconds):
        """Until every node waits for a caller again (its socket is back)."""
        late = deadline(seconds)
        while not all(self.node_listening(n) for n in nodes):
            if late():
                raise AssertionError("nodes %s not waiting for callers after %ds:\n%s\nnode loops:\n%s"
                                     % (nodes, seconds, self.consoles(), self.loop_log()))
            time.sleep(0.2)

    def tarvex_log(self):
        try:
            with open(os.path.join(self.prefix, "log", "tarvex.log"), encoding="latin-1") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_tarvex_runs(self, count, seconds):
        """Until the Tarvex log shows `count` finished runs."""
        late = deadline(seconds)
        while self.tarvex_log().count(" TVX  End") < count:
            if late():
                raise AssertionError("%d Tarvex runs expected, log:\n%s\nnode loops:\n%s\n%s"
                                     % (count, self.tarvex_log()[-3000:], self.loop_log(), self.consoles()))
            time.sleep(0.2)

    def console(self, node):
        out = subprocess.run(self.tmux + ["capture-pane", "-p", "-t", "board:node%d" % node],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
        return out.stdout.decode("utf-8", "replace")

    def consoles(self):
        return "\n".join("--- node %d console ---\n%s" % (n, self.console(n)) for n in self.nodes)

    def keys(self, node, *keys):
        subprocess.run(self.tmux + ["send-keys", "-t", "board:node%d" % node] + list(keys), timeout=20)

    def stop(self):
        for socat in [self.socat] + self.node_socats:
            if socat and socat.poll() is None:
                os.killpg(socat.pid, signal.SIGTERM)
                try:
                    socat.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(socat.pid, signal.SIGKILL)
        # The node loops, their max and any Tarvex run end with the server.
        subprocess.run(self.tmux + ["kill-server"], stderr=subprocess.DEVNULL, timeout=20)
        self.faketime_shared.remove()

    # -- Maximus's own records ---------------------------------------------
    def set_hidden(self, name):
        """Sets a user's "not in the user list" flag (BITS_NOULIST, 0x10 of
        the flag byte at offset 135), as the sysop's user editor does, while
        the user is off line."""
        self.edit_user(name, lambda r: {135: bytes([r[135] | 0x10])})

    def set_privilege(self, name, level, old):
        """Gives a user the access class of `level` (its privilege at offset
        404) and that class's 2.x privilege `old` (offset 140), as the
        sysop's user editor does, while the user is off line."""
        self.edit_user(name, lambda r: {140: struct.pack("<h", old), 404: struct.pack("<H", level)})

    def edit_user(self, name, change):
        """Writes the bytes `change(record)` gives ({offset: bytes}) into
        the user's record of etc/user.bbs."""
        path = os.path.join(self.prefix, "etc", "user.bbs")
        with open(path, "r+b") as f:
            data = f.read()
            stride = data[161] * 20 if data[161] else 180
            for at in range(0, len(data) - stride + 1, stride):
                if data[at:at + 36].split(b"\0")[0].decode("latin-1") == name:
                    for offset, value in change(data[at:at + stride]).items():
                        f.seek(at + offset)
                        f.write(value)
                    return
        raise AssertionError("no user %s in user.bbs" % name)

    def read(self, *path):
        with open(os.path.join(self.prefix, *path), "rb") as f:
            return f.read()


def free_port():
    # A port of its own, so that two checkouts testing at once do not call
    # each other's board (wait_listening checks that it stayed ours).
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def shq(s):
    return "'" + str(s).replace("'", "'\\''") + "'"


# -- a caller's terminal ---------------------------------------------------

# DOS colour numbers of pyte's colour names; bright ones come as bold.
DOS_COLOUR = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5, "brown": 6,
              "white": 7, "default": 7}


class CallerScreen(pyte.Screen):
    """An 80-column ANSI terminal that keeps blinking (pyte drops it, so it
    is carried in the strikethrough field, which the BBS never sends) and the
    screens that a clear-screen ends.  It is taller than the caller's 25
    lines so that nothing scrolls away: Maximus's own More prompt is written
    over by the line after it, and a page reads as one screen, as
    tarvex-view shows it."""

    def __init__(self, lines=60):
        super().__init__(80, lines)
        self.blink = False
        self.cleared = []

    def select_graphic_rendition(self, *attrs, **kwargs):
        for a in attrs or (0,):
            if a in (0, 25):
                self.blink = False
            elif a == 5:
                self.blink = True
        super().select_graphic_rendition(*attrs, **kwargs)
        self.cursor.attrs = self.cursor.attrs._replace(strikethrough=self.blink)

    def erase_in_display(self, how=0, *args, **kwargs):
        if how == 2:
            self.cleared.append(self.cells())
        super().erase_in_display(how, *args, **kwargs)

    def cells(self):
        """The screen as rows of (CP437 byte, DOS attribute)."""
        rows = []
        for y in range(self.lines):
            row = []
            line = self.buffer[y]
            for x in range(self.columns):
                c = line[x]
                fg = DOS_COLOUR.get(c.fg, 7) | (8 if c.bold else 0)
                bg = DOS_COLOUR.get(c.bg, 0) if c.bg != "default" else 0
                attr = fg | (bg << 4) | (0x80 if c.strikethrough else 0)
                row.append((c.data.encode("cp437", "replace")[:1] or b" ", attr))
            rows.append(row)
        return rows


class TurnedAway(Exception):
    pass


class Caller:
    """One telnet call: what is sent, and everything received (CP437)."""

    def __init__(self, board, timeout=30, transcript=None, node=None):
        """A call to the first free node, or to `node`."""
        self.board = board
        self.transcript = transcript
        self.received = []
        port = board.node_ports[node] if node else board.port
        self.child = pexpect.spawn("telnet", ["-8", "-E", "127.0.0.1", str(port)], encoding="cp437",
                                   codec_errors="replace", timeout=timeout, dimensions=(25, 80))
        self.child.logfile_read = self
        self.screen = CallerScreen()
        self.stream = pyte.Stream(self.screen)

    # pexpect's log of what came in
    def write(self, text):
        self.received.append(text)
        self.stream.feed(text)

    def flush(self):
        pass

    def expect(self, patterns, timeout=-1):
        try:
            return self.child.expect(patterns, timeout=timeout)
        except (pexpect.TIMEOUT, pexpect.EOF) as e:
            raise AssertionError("caller waited for %r; last received:\n%s\n%s"
                                 % (patterns, "".join(self.received)[-1500:], self.board.consoles())) from e

    def send(self, text):
        self.child.send(text)

    def line(self, text):
        self.child.send(text + "\r")

    def connect(self, seconds=30):
        self.expect("Escape character")
        # maxcomm connects to a node only when the client has sent a byte.
        late = deadline(seconds)
        while True:
            self.send("\r")
            try:
                if self.child.expect(["What is your name", "TIME LIMIT"], timeout=1.5) == 1:
                    # A max that waited for a caller longer than a day on
                    # the board's clock turns the first one away.
                    raise TurnedAway()
                return
            except pexpect.TIMEOUT:
                if late():
                    raise AssertionError("no logon prompt:\n" + "".join(self.received)[-1500:])

    def sign_up(self, name, city, password, phone="(555) 010-1234", alias="", ansi=True, ibm=True):
        self.line(name)
        self.expect(r"\[Y,n\]")
        self.line("Y")
        answers = [("city", city), ("alias", alias), ("phone", phone), ("password you wish", password),
                   ("re-enter", password), ("ANSI", "Y" if ansi else "N"), ("MaxEd", "Y"),
                   ("IBM-PC", "Y" if ibm else "N"), ("hotkeys", "N")]
        for prompt, answer in answers:
            if prompt == "MaxEd" and not ansi:
                continue  # the full-screen editor wants ANSI
            self.expect(prompt)
            self.line(answer)
        self.to_menu()

    def log_on(self, name, password):
        self.line(name)
        self.expect(r"\[Y,n\]")
        self.line("Y")
        self.expect("assword")
        self.line(password)
        self.to_menu()

    def to_menu(self, seconds=60):
        """Through the logon screens to the first menu prompt."""
        late = deadline(seconds)
        while True:
            k = self.expect(["Press ENTER", r"More \[", "Select:"])
            if k == 2:
                return
            self.send("\r")
            if late():
                raise AssertionError("no menu after logon")

    def choose(self, key, prompt="Select:"):
        self.line(key)  # hotkeys are off: a command ends with Enter
        if prompt:
            self.expect(prompt)

    def bulletin(self, key):
        """Opens a bulletin from the TARVEX menu and returns the screens the
        caller saw: each one as it stood when the next clear-screen came, the
        last at its closing prompt."""
        self.screen.cleared = []
        self.more_prompts = 0
        self.line(key)
        while True:
            k = self.expect(["Press ENTER", r"More \[", "Select:"])
            if k == 0:
                # Let the rest of the prompt's bytes arrive before looking.
                try:
                    self.child.expect(pexpect.TIMEOUT, timeout=0.3)
                except pexpect.EOF:
                    pass
                shots = self.screen.cleared[1:] + [self.screen.cells()]
                self.send("\r")
                self.expect("Select:")
                return shots
            if k == 1:
                # The file's page break (0x04), or Maximus's own More
                # prompt when a screen is longer than the caller's: go on.
                self.more_prompts += 1
                self.send("\r")
                continue
            raise AssertionError("bulletin %s ended without its prompt" % key)

    def bulletin_text(self, key):
        """What a caller without ANSI receives of a bulletin, as text."""
        start = len("".join(self.received))
        self.line(key)
        while True:
            k = self.expect(["Press ENTER", r"More \[", "Select:"])
            if k == 0:
                try:
                    self.child.expect(pexpect.TIMEOUT, timeout=0.3)
                except pexpect.EOF:
                    pass
                text = "".join(self.received)[start:]
                self.send("\r")
                self.expect("Select:")
                return text
            if k == 1:
                self.send("\r")
                continue
            raise AssertionError("bulletin %s ended without its prompt" % key)

    def download(self, names, into):
        """From the main menu: the FILE menu's Download with Zmodem, the
        files received by lrzsz's rz into `into`; back to the main menu."""
        self.file_menu("D")
        for name in names:
            self.expect(r"File\(s\) to download \(#\d+\): ")
            self.line(name)
        self.expect(r"File\(s\) to download \(#\d+\): ")
        self.line("")
        # Only what follows the prompt's text goes to rz (see zmodem).
        self.expect(r"Begin your download now, .* to cancel\.")
        os.makedirs(into, exist_ok=True)
        self.zmodem(["rz", "-b", "-y"], into)
        self.expect("Transfer completed")
        self.expect("Select:")
        self.choose("M")

    def upload(self, paths):
        """From the main menu: the FILE menu's Upload with Zmodem, the files
        sent by lrzsz's sz, each described; back to the main menu."""
        self.file_menu("U")
        self.expect(r"Begin sending now, .* to cancel\.")
        self.zmodem(["sz", "-b"] + list(paths), None)
        self.expect("Transfer completed")
        for _ in paths:
            self.expect("Please describe")
            self.expect("1> ")
            self.line("A file from the board test")
            self.expect("2> ")
            self.line("")
        self.expect("Select:")
        self.choose("M")

    def file_menu(self, key):
        self.choose("F", r"FILE \(")
        self.expect("Select:")
        self.line(key)
        self.expect("Available protocols")
        self.expect("Select:")
        self.line("Z")

    def zmodem(self, cmd, cwd, seconds=120):
        """Runs lrzsz's rz or sz on the line: the telnet client's bytes
        go to it and its bytes to the telnet client, until it ends."""
        err = (self.transcript or os.devnull) + ".zmodem"
        with open(err, "ab") as log:
            p = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
        fd, out = self.child.child_fd, p.stdout.fileno()
        # What pexpect read past its match is the start of the transfer.
        # The prompt's own text must not reach sz: a "C" before Maximus's
        # first Zmodem header makes it fall back to Ymodem (seen under load).
        early = self.child.buffer.encode("cp437", "replace")
        self.child.buffer = ""
        late = deadline(seconds)
        got = []
        try:
            if early:
                p.stdin.write(early)
                p.stdin.flush()
            while p.poll() is None:
                if late():
                    raise AssertionError("%s did not end in %d s" % (cmd[0], seconds))
                ready, _, _ = select.select([fd, out], [], [], 0.2)
                if fd in ready:
                    got.append(os.read(fd, 65536))
                    p.stdin.write(got[-1])
                    p.stdin.flush()
                if out in ready:
                    data = os.read(out, 65536)
                    if data:
                        os.write(fd, data)
            # Its last bytes (sz's "OO" after the end of the session) may
            # still be in the pipe: Maximus waits for them.
            data = p.stdout.read()
            if data:
                os.write(fd, data)
        finally:
            if p.poll() is None:
                p.kill()
            rc = p.wait(10)
        # Maximus's text after the transfer ("Transfer completed", the
        # questions) may have come before rz or sz ended: it is read again.
        # pexpect searches only what is new to it (its "before" buffer, as
        # long as the read buffer): both hold the text.
        text = b"".join(got).decode("cp437")
        for name in ("_buffer", "_before"):
            setattr(self.child, name, self.child.buffer_type())
            getattr(self.child, name).write(text)
        # rz and sz give 0 only when every file went through.
        if rc != 0:
            with open(err, errors="replace") as f:
                raise AssertionError("%s ended with %d:\n%s" % (" ".join(cmd), rc, f.read()[-1500:]))

    def goodbye(self, from_menu=None):
        self.to_last_prompt(from_menu)
        self.hang_up()

    def to_last_prompt(self, from_menu=None):
        """Logs off up to the last question, the one whose answer ends the call."""
        if from_menu:
            self.choose(from_menu)  # back to the main menu, where G is
        self.line("G")
        self.expect(r"Disconnect \[Y,n")
        self.line("Y")
        self.expect(r"Leave a message to .* \[y,N")

    def hang_up(self):
        self.line("N")
        self.hang_up_done()

    def hang_up_done(self):
        # This Maximus does not close the connection itself (build.sh takes
        # out the close at hang-up that crashed it): the caller hangs up
        # once the goodbye screen is there.
        try:
            self.child.expect(pexpect.EOF, timeout=1.5)
        except pexpect.TIMEOUT:
            pass
        self.close()

    def drop(self):
        """Hangs up without logging off: the telnet client is killed."""
        self.close()

    def close(self):
        if self.transcript:
            with open(self.transcript, "w", encoding="utf-8") as f:
                f.write("".join(self.received))
        if self.child.isalive():
            self.child.kill(signal.SIGKILL)
        self.child.close(force=True)


# -- Maximus's records -------------------------------------------------------

def user_records(data):
    stride = data[161] * 20 if data[161] else 180
    users = []
    for at in range(0, len(data) - stride + 1, stride):
        r = data[at:at + stride]
        users.append({
            "name": r[0:36].split(b"\0")[0].decode("latin-1"),
            "times": struct.unpack_from("<H", r, 128)[0],
            "priv": struct.unpack_from("<h", r, 140)[0],
            "minutes": struct.unpack_from("<H", r, 162)[0],
            "up": struct.unpack_from("<I", r, 202)[0],
            "down": struct.unpack_from("<I", r, 206)[0],
        })
    return users


def callers_bbs(data):
    """Maximus's call log: 128 bytes a call."""
    calls = []
    for at in range(0, len(data) - 127, 128):
        r = data[at:at + 128]
        login, logoff = struct.unpack_from("<I", r, 72)[0], struct.unpack_from("<I", r, 76)[0]
        calls.append({
            "name": r[0:36].split(b"\0")[0].decode("latin-1"),
            "task": struct.unpack_from("<H", r, 80)[0],
            "flags": struct.unpack_from("<H", r, 82)[0],
            "login": dos_stamp(login),
            "logoff": dos_stamp(logoff),
            "calls": struct.unpack_from("<H", r, 104)[0],
        })
    return calls


def dos_date_time(date, tm):
    if date == 0:
        return None
    return datetime.datetime(1980 + (date >> 9), (date >> 5) & 15, date & 31,
                             tm >> 11, (tm >> 5) & 63, (tm & 31) * 2)


def dos_stamp(v):
    """A Maximus stamp: the DOS date in the low word, the time in the high."""
    return dos_date_time(v & 0xFFFF, v >> 16)


OFFLINE = re.compile(r"^\+ (\d\d) (\w\w\w) (\d\d:\d\d:\d\d) MAX  (.*) off-line\. Calls=(\d+), Len=(\d+), Today=(\d+)")


def max_log_calls(text):
    """The "off-line" lines of log/max.log: name, calls, length, today."""
    out = []
    for line in text.splitlines():
        m = OFFLINE.match(line)
        if m:
            out.append({"name": m.group(4), "calls": int(m.group(5)), "len": int(m.group(6)),
                        "today": int(m.group(7)), "time": m.group(3)})
    return out


def tarvex_callers(data):
    """A Tarvex callers file: 240-byte caller records."""
    out = []
    for at in range(0, len(data) - 239, 240):
        r = data[at:at + 240]
        out.append({
            "name": r[0:36].split(b"\0")[0].decode("latin-1"),
            "node": r[142],
            "minutes": struct.unpack_from("<H", r, 162)[0],
            "baud": struct.unpack_from("<I", r, 186)[0],
            "date": struct.unpack_from("<H", r, 192)[0],
            "time": struct.unpack_from("<H", r, 194)[0],
        })
    return out


def view_cells(view, path, level):
    """tarvex-view's screens of a display file: {screen: {row: [(ch, attr, flags)]}}."""
    out = subprocess.run([view, "--cells", "--level", level, path], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=60)
    assert out.returncode == 0, out.stderr
    screens = {}
    for line in out.stdout.decode("ascii").splitlines():
        parts = line.split(" ")
        s, r = int(parts[0]), int(parts[1])
        hexs = parts[2] if len(parts) > 2 else ""
        cells = [(bytes.fromhex(hexs[k:k + 2]), int(hexs[k + 2:k + 4], 16), int(hexs[k + 4:k + 6], 16))
                 for k in range(0, len(hexs), 6)]
        screens.setdefault(s, {})[r] = cells
    return [screens[k] for k in sorted(screens)]


def compare_screen(seen, expected):
    """Cell-by-cell differences between what the caller saw (rows of (ch,
    attr)) and tarvex-view's screen: a written cell must have the same
    character and attribute.  A prompt's cells and the rest of its row are
    Maximus's own and are not compared; an unwritten cell must be blank on
    black."""
    diffs = []
    for y in range(len(seen)):
        row = expected.get(y, [])
        prompt_from = next((x for x, c in enumerate(row) if c[2] & 0x02), None)
        for x in range(80):
            if prompt_from is not None and x >= prompt_from:
                break
            ch, attr = seen[y][x]
            if x < len(row):
                want_ch, want_attr, _ = row[x]
                ok = ch == want_ch and attr == want_attr
            else:
                want_ch, want_attr = b" ", 0x07
                ok = ch == b" " and (attr & 0x70) == 0
            if not ok:
                diffs.append((y, x, ch, attr, want_ch, want_attr))
    return diffs
