"""A Maximus board with Tarvex in its wrapper loops: callers telnet in,
sign up, call again, drop the line; the sysop logs on at the keyboard; the
nightly run writes every bulletin; a caller and the sysop open each of them.
Then what the callers saw is compared, cell by cell, with tarvex-view's
reading of the same display files; what it says with what Maximus's own
records give; and what Tarvex recorded with what Maximus recorded.

    maximus_test.py MAXIMUS_PREFIX TARVEX TARVEX_VIEW TARVEX_CTL WORKDIR [--week] [--demo MINUTES [PNG]]

The quick board has two nodes and a day and a night over a month's end;
--week plays a week of nodes 1, 2, 3 and 10.  MAXIMUS_PREFIX is a fresh
build.sh install that this test changes.  With --demo the board stays up
afterwards for MINUTES (or until Ctrl-C) for a sysop to call, and PNG gets a
picture of what the caller saw of yesterday's callers.
"""

import datetime
import glob
import os
import re
import signal
import socket
import subprocess
import sys
import time

import board as B
import content as C



PORT = int(os.environ.get("MAXIMUS_TEST_PORT") or B.free_port())
LEVELS = {-2: "twit", 0: "disgrace", 1: "limited", 2: "normal", 3: "worthy", 4: "privil", 5: "favored",
          6: "extra", 7: "clerk", 8: "asstsysop", 10: "sysop", 11: "hidden"}

failures = []

# What the board's tarvex.ctl changes from examples/tarvex.ctl, so that the
# files carry what callers must be shown right: lists of several pages, the
# privilege codes of aliases, the escaped attribute 0x10 (the numbers, black
# on blue) and text in the colour a clear screen leaves (the reset colour is
# cyan, so a page's margin after 0x0C needs no colour code).
BOARD_SETTINGS = {"callerlines": "4", "callusealias": "yes", "repusealias": "yes",
                  "callno": "# black on blue", "resetcolour": "cyan"}
# The quick board's reports turn Maximus's More prompt off; the week's keep it.
QUICK_SETTINGS = dict(BOARD_SETTINGS, repnomore="yes")
# The week's callers lists show the real names behind aliases from the
# clerk's level up, its reports from the sysop's: three kinds of reader.
WEEK_SETTINGS = dict(BOARD_SETTINGS, callprivilshowrealname="clerk")


def check(ok, what, detail=""):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        if detail:
            print("      " + detail.replace("\n", "\n      "), flush=True)
        failures.append(what)


def at(day, hh, mm):
    # Day 1 is the last of a month: the night's run turns the month over.
    return datetime.datetime(2026, 11, 29, hh, mm, 0) + datetime.timedelta(days=day)


class Scenario:
    def __init__(self, board, view, work):
        self.b = board
        self.view = view
        self.work = work
        self.runs = 0  # Tarvex runs the wrapper loops have finished
        self.t0 = time.monotonic()
        self.n = 0
        self.cells = 0
        self.readings = []  # (caller, level, board clock, {bulletin: screens})
        self.nights = []  # (board clock, user.bbs then)
        self.hidden = {}  # user: board clock when the sysop hid the user
        self.moved = {}  # user: [KB uploaded, KB downloaded], as the test sent them

    def advance(self, minutes, *online):
        """The clock moves on while the callers `online` sit at a menu: each
        presses Enter at every step, or Maximus would take the jump for
        silence and hang up ("Please respond")."""
        while minutes > 0:
            step = min(minutes, 8)
            for c in online:
                c.line("")
                c.expect("Select:")
            self.b.advance(step)
            minutes -= step

    def read_all(self, c):
        """The caller opens every bulletin of the TARVEX menu at the level
        Maximus gave it; the screens are kept for the content checks."""
        users = {u["name"]: u for u in B.user_records(self.b.read("etc", "user.bbs"))}
        name = self.current_name
        level = LEVELS.get(users[name]["priv"], "normal")
        when = self.b.now()
        c.choose("T")
        self.cells += compare_bulletins(self, c, level)
        self.readings.append((name, level, when, self.shots))
        return level

    def upload(self, c, name, files):
        """The caller `name` uploads `files` ({file name: bytes}) by Zmodem;
        each must arrive whole in the upload area."""
        where = os.path.join(self.work, "sent", name.replace(" ", "_"))
        os.makedirs(where, exist_ok=True)
        paths = []
        for f, size in files.items():
            paths.append(os.path.join(where, f))
            with open(paths[-1], "wb") as out:
                out.write(os.urandom(size))
        c.upload(paths)
        for path in paths:
            with open(path, "rb") as a, open(os.path.join(self.b.upload_dir, os.path.basename(path)), "rb") as b:
                check(a.read() == b.read(), "%s uploaded %s by Zmodem: %d bytes, as sent"
                      % (name, os.path.basename(path), os.path.getsize(path)))
        self.count(name, 0, paths)

    def download(self, c, name, files):
        """The caller `name` downloads `files` of file area 1 by Zmodem;
        each must arrive whole."""
        where = os.path.join(self.work, "received", "%d" % self.n)
        c.download(files, where)
        paths = [os.path.join(self.b.download_dir, f) for f in files]
        for f, path in zip(files, paths):
            with open(path, "rb") as a, open(os.path.join(where, f), "rb") as b:
                check(a.read() == b.read(), "%s downloaded %s by Zmodem: %d bytes, as the board has it"
                      % (name, f, os.path.getsize(path)))
        self.count(name, 1, paths)

    def count(self, name, way, paths):
        # Maximus counts each file's whole kilobytes (measured: 3,000 bytes
        # count 2 KB; two files of 1,800 bytes count 2, not 3).
        moved = self.moved.setdefault(name, [0, 0])
        moved[way] += sum(os.path.getsize(p) // 1024 for p in paths)

    def caller(self, node=None):
        self.n += 1
        return B.Caller(self.b, transcript=os.path.join(self.work, "call%02d.txt" % self.n), node=node)

    def after_calls(self, count):
        """Waits for the wrapper loops to run Tarvex `count` times more and
        for both nodes to wait for callers again."""
        self.runs += count
        # Generous: a run pushes its files to the disk, which a busy
        # machine can make take many seconds.
        self.b.wait_tarvex_runs(self.runs, 240)
        self.b.wait_idle(self.b.nodes, 120)
        print("      %5.1f s  board clock %s, %d Tarvex runs" % (time.monotonic() - self.t0, self.b.now().strftime("%a %H:%M"), self.runs), flush=True)

    def local_logon(self, node, minutes):
        """The sysop at the node's keyboard: Alt-X at the waiting screen,
        which the wrapper loop turns into a local logon (max -k)."""
        b = self.b
        b.press_alt_x(node)
        self.console_wait(node, r"Sam Sysop \[Y,n\]", 30)
        b.keys(node, "Y", "Enter")
        self.console_wait(node, "Password:", 20)
        b.keys(node, "-l", "sysoppw")
        b.keys(node, "Enter")
        late = B.deadline(60)
        while True:
            last = self.console_wait(node, r"Press ENTER|Select:", 20).splitlines()[-1]
            if "Select:" in last:
                break
            if "Press ENTER" in last:
                b.keys(node, "Enter")
            if late():
                raise AssertionError("local logon: no menu\n" + b.console(node))
            time.sleep(0.3)
        b.advance(minutes)
        b.keys(node, "G", "Enter")

    def console_wait(self, node, regex, seconds):
        late = B.deadline(seconds)
        while True:
            screen = "\n".join(l for l in self.b.console(node).splitlines() if l.strip())
            if re.search(regex, screen):
                return screen
            if late():
                raise AssertionError("node %d console: no %r\n%s" % (node, regex, screen))
            time.sleep(0.2)


def compare_bulletins(sc, c, level):
    """The caller opens every bulletin of the TARVEX menu."""
    total_cells = 0
    sc.shots = {}
    for key, name, desc in sc.b.bulletins:
        path = os.path.join(sc.b.misc, name + ".bbs")
        if not os.path.exists(path):
            check(False, "bulletin %s was written" % name)
            continue
        shots = c.bulletin(key)
        sc.shots[name] = shots
        expected = B.view_cells(sc.view, path, level)
        check(len(shots) == len(expected),
              "%s: the caller saw %d screen(s), tarvex-view has %d" % (name, len(shots), len(expected)))
        # The More prompts: a page break between the file's screens, and
        # Maximus's own in a screen longer than the caller's 24 lines unless
        # the file turns them off (callnomore, repnomore).
        ctl = C.Ctl(sc.b.ctl_text)
        nomore = ctl.flag("callnomore" if name in ("tx_today", "tx_yeday", "tx_lastc") else "repnomore")
        long_screens = sum(1 for screen in expected if max(screen, default=0) >= 24)
        if nomore or not long_screens:
            check(c.more_prompts == len(expected) - 1, "%s: %d More prompt(s), at the page breaks only (%s)"
                  % (name, c.more_prompts, "More off" if nomore else "no long screen"))
        else:
            check(c.more_prompts > len(expected) - 1, "%s: %d More prompt(s), Maximus's own in %d long screen(s)"
                  % (name, c.more_prompts, long_screens))
        diffs = []
        cells = 0
        for k, (seen, want) in enumerate(zip(shots, expected)):
            d = B.compare_screen(seen, want)
            cells += sum(min(len(r), 80) for r in want.values())
            diffs += [(k,) + x for x in d]
        total_cells += cells
        check(not diffs, "%s: %d written cells on %d screen(s), every one as tarvex-view --level %s shows it%s"
              % (name, cells, len(expected), level,
                 "" if not diffs else "; differences (screen, row, col, seen ch, attr, want ch, attr): %s"
                 % diffs[:12]))
    return total_cells


def main():
    week = "--week" in sys.argv
    args = [a for a in sys.argv if a != "--week"]
    prefix, tarvex, view, ctl, work = args[1:6]
    demo_minutes = float(args[7]) if len(args) > 7 and args[6] == "--demo" else None
    picture = args[8] if demo_minutes is not None and len(args) > 8 else None
    os.makedirs(work, exist_ok=True)
    board = B.Board(prefix, tarvex, PORT, nodes=WEEK_NODES if week else (1, 2))
    board.pid_file = os.path.join(work, "socat.pid")
    board.configure(ctl, settings=WEEK_SETTINGS if week else QUICK_SETTINGS)
    for name, size in DOWNLOADS.items():
        board.add_download(name, size)
    sc = Scenario(board, view, work)
    sc.at = week_at if week else at
    board.set_clock(sc.at(1, 8, 0))
    started = time.monotonic()
    try:
        board.start()
        (play_week if week else play)(sc)
        verify(sc)
        print("%d checks failed" % len(failures) if failures else "all checks passed",
              "(%.0f s)" % (time.monotonic() - started), flush=True)
        if demo_minutes is not None:
            demo(sc, demo_minutes, picture)
    finally:
        board.stop()
    return 1 if failures else 0


def demo(sc, minutes, picture):
    if picture:
        import screen_png
        shot = sc.shots.get("tx_yeday")
        if shot:
            screen_png.write_png(shot[0][:25], picture)
            print("picture of a caller's screen: %s" % picture)
    stop = []
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *a: stop.append(1))
    print("""
The board is up until %s (Ctrl-C ends it sooner); its clock is the test's
(Tuesday 1 December, the morning after the night's run).  Call it:

    telnet 127.0.0.1 %d      (press Enter once or twice; log on as Bob Baker,
                              password bobpw123, or as a new user; T in the main
                              menu lists Tarvex's bulletins)

The two node consoles:  tmux -L %s attach   (Ctrl-B n: the other node,
Ctrl-B d: leave them running).  Tarvex's log: %s/log/tarvex.log
""" % ((datetime.datetime.now() + datetime.timedelta(minutes=minutes)).strftime("%H:%M"), sc.b.port,
       sc.b.tmux[2], sc.b.prefix), flush=True)
    late = B.deadline(minutes * 60)
    while not stop and not late():
        time.sleep(0.5)


def play(sc):
    b = sc.b
    # Day 1, Monday 30 November.  A new user at nine.
    b.set_clock(at(1, 9, 10))
    alice = sc.caller()
    alice.connect()
    alice.sign_up("Alice Arden", "Portland, OR", "alicepw1", alias="Ace")
    sc.upload(alice, "Alice Arden", {"alice1.zip": 3000, "alice2.zip": 7400})
    sc.advance(12, alice)
    alice.goodbye()
    sc.after_calls(1)

    # Two new users at once: Carol calls while Bob is on the other node.
    b.set_clock(at(1, 11, 30))
    bob = sc.caller()
    bob.connect()
    bob.sign_up("Bob Baker", "Denver, CO", "bobpw123")
    sc.download(bob, "Bob Baker", ["tools.zip", "games.zip"])
    sc.advance(5, bob)
    carol = sc.caller()
    carol.connect()
    carol.sign_up("Carol Cole", "Buffalo, NY", "carolpw1")
    sc.download(carol, "Carol Cole", ["tools.zip"])
    sc.upload(carol, "Carol Cole", {"carol1.zip": 2500})
    sc.advance(9, bob, carol)
    carol.goodbye()
    sc.advance(6, bob)
    bob.goodbye()
    sc.after_calls(2)

    # Alice again the same day.
    b.set_clock(at(1, 14, 0))
    alice = sc.caller()
    alice.connect()
    alice.log_on("Alice Arden", "alicepw1")
    sc.advance(9, alice)
    alice.goodbye()
    sc.after_calls(1)

    # A new user who drops the line.
    b.set_clock(at(1, 16, 20))
    dave = sc.caller()
    dave.connect()
    dave.sign_up("Dave Dunn", "Phoenix, AZ", "davepw12")
    sc.advance(4, dave)
    dave.drop()
    sc.after_calls(1)

    # The sysop at the keyboard of node 2 in the evening.
    b.set_clock(at(1, 19, 0))
    sc.local_logon(2, 6)
    sc.after_calls(1)

    # The sysop takes Carol out of the user list: the lists mask her.
    hide(sc, "Carol Cole")

    # A new user calls at ten to midnight and stays into the new day.
    b.set_clock(at(1, 23, 50))
    eve = sc.caller()
    eve.connect()
    eve.sign_up("Eve Ellis", "Reno, NV", "evepw123")
    sc.advance(20, eve)
    eve.goodbye()
    sc.after_calls(1)

    # The night: the nightly run as cron starts it, on the board's clock.
    night(sc, at(2, 0, 20))

    # A caller hangs up at the name prompt.
    b.set_clock(at(2, 7, 0))
    hang_up_at_name(sc, None)

    # Day 2, Tuesday 1 December: Carol early, so that today's callers are not empty.
    b.set_clock(at(2, 7, 30))
    carol = sc.caller()
    carol.connect()
    carol.log_on("Carol Cole", "carolpw1")
    sc.advance(5, carol)
    carol.goodbye()
    sc.after_calls(1)

    # Bob reads every bulletin at the level of a new user.
    b.set_clock(at(2, 8, 40))
    bob = sc.caller()
    bob.connect()
    bob.log_on("Bob Baker", "bobpw123")
    sc.current_name = "Bob Baker"
    sc.read_all(bob)
    sc.advance(8, bob)
    bob.goodbye("M")
    sc.after_calls(1)

    # The sysop calls in and reads them at the sysop's level: the real
    # names behind the aliases.
    b.set_clock(at(2, 9, 30))
    sysop = sc.caller()
    sysop.connect()
    sysop.log_on("Sam Sysop", "sysoppw")
    sc.current_name = "Sam Sysop"
    sc.read_all(sysop)
    sc.advance(3, sysop)
    sysop.goodbye("M")
    sc.after_calls(1)

    # A caller whose terminal has neither ANSI nor the IBM character set.
    b.set_clock(at(2, 10, 0))
    tty = sc.caller()
    tty.connect()
    tty.sign_up("Tess Tyler", "Utica, NY", "tesspw12", ansi=False, ibm=False)
    tty.choose("T")
    sc.tty_when = b.now()
    sc.tty_text = {name: tty.bulletin_text(key) for key, name, _ in sc.b.bulletins
                   if name in ("tx_yeday", "tx_use1")}
    sc.advance(2, tty)
    tty.goodbye("M")
    sc.after_calls(1)


# The files of file area 1, for the callers to download.
DOWNLOADS = {"tools.zip": 5000, "games.zip": 9300, "texts.zip": 21000}


# The week's board: a node of two hexadecimal digits among them.
WEEK_NODES = (1, 2, 3, 10)
WEEK_USERS = {  # name: password, city, alias
    "Alice Arden": ("alicepw1", "Portland, OR", "Ace"), "Bob Baker": ("bobpw123", "Denver, CO", ""),
    "Carol Cole": ("carolpw1", "Buffalo, NY", ""), "Dave Dunn": ("davepw12", "Phoenix, AZ", ""),
    "Eve Ellis": ("evepw123", "Reno, NV", "Evie"), "Fred Fox": ("fredpw12", "Tulsa, OK", ""),
    "Gina Gale": ("ginapw12", "Salem, MA", ""), "Sam Sysop": ("sysoppw", "", ""),
}


def week_at(day, hh, mm):
    # Day 1 is Thursday 26 November; day 5 the last of the month.
    return datetime.datetime(2026, 11, 25, hh, mm, 0) + datetime.timedelta(days=day)


class Visit:
    """One caller of the week: signs up on the first call, logs on after."""

    def __init__(self, sc, node, name):
        self.sc, self.name = sc, name
        ends = sc.b.loop_log().count("node %d: max ended with errorlevel 2\n" % node)
        self.c = sc.caller(node)
        try:
            self.c.connect()
        except B.TurnedAway:
            # Maximus's own limit: its wait outlasted a day of the board's
            # clock.  It ends with errorlevel 2, and the caller calls again.
            print("      node %d turned the caller away (TIME LIMIT): called again" % node, flush=True)
            self.c.close()
            late = B.deadline(120)
            while sc.b.loop_log().count("node %d: max ended with errorlevel 2\n" % node) == ends:
                if late():
                    raise AssertionError("node %d: no errorlevel 2 after TIME LIMIT" % node)
                time.sleep(0.2)
            sc.b.wait_idle(sc.b.nodes, 120)
            self.c = sc.caller(node)
            self.c.connect()
        pw, city, alias = WEEK_USERS[name]
        if name in sc.known:
            self.c.log_on(name, pw)
        else:
            self.c.sign_up(name, city, pw, alias=alias)
            sc.known.add(name)


def play_week(sc):
    """A week of a four-node board (nodes 1, 2, 3 and 10) whose nights turn
    the month over: on every node calls that overlap, a repeat caller, a
    call across midnight, two callers logging off at once, a hang-up at the
    name prompt, a dropped line, the sysop at the keyboard; at the end a
    caller and the sysop read every bulletin."""
    b, at = sc.b, sc.at
    sc.known = {"Sam Sysop"}

    def call(day, hh, mm, node, name, minutes, drop=False, up=None, down=None):
        b.set_clock(at(day, hh, mm))
        v = Visit(sc, node, name)
        if up:
            sc.upload(v.c, name, up)
        if down:
            sc.download(v.c, name, down)
        sc.advance(minutes, v.c)
        v.c.drop() if drop else v.c.goodbye()
        sc.after_calls(1)

    def night_after(day):
        night(sc, at(day + 1, 0, 20))

    def overlap(day, hh, mm, first, second, before, together, after):
        """Two calls at once: `first` (node, name) alone for `before`
        minutes, both for `together`, then `first` alone for `after`."""
        b.set_clock(at(day, hh, mm))
        one = Visit(sc, *first)
        sc.advance(before, one.c)
        two = Visit(sc, *second)
        sc.advance(together, one.c, two.c)
        two.c.goodbye()
        sc.advance(after, one.c)
        one.c.goodbye()
        sc.after_calls(2)

    # Day 1, Thursday.
    call(1, 9, 10, 1, "Alice Arden", 12)
    overlap(1, 11, 30, (2, "Bob Baker"), (3, "Carol Cole"), 5, 9, 6)
    call(1, 16, 20, 10, "Dave Dunn", 4, drop=True)
    night_after(1)
    # Day 2.
    call(2, 10, 0, 2, "Alice Arden", 15, up={"ace1.zip": 12000, "ace2.zip": 4100})
    call(2, 13, 0, 10, "Eve Ellis", 30, down=["texts.zip", "tools.zip"])
    night_after(2)
    # Day 3.
    call(3, 8, 0, 3, "Bob Baker", 10, up={"bob1.zip": 1800, "bob2.zip": 1800}, down=["games.zip"])
    call(3, 20, 0, 1, "Carol Cole", 25)
    night_after(3)
    # Day 4: Alice twice.
    call(4, 12, 0, 10, "Fred Fox", 5, down=["tools.zip", "games.zip", "texts.zip"])
    call(4, 12, 10, 1, "Alice Arden", 8)
    call(4, 18, 0, 2, "Alice Arden", 6)
    hide(sc, "Fred Fox")
    night_after(4)
    # Day 5, the last of November: two callers log off in the same second;
    # a new user calls at ten to midnight and stays into December.
    b.set_clock(at(5, 14, 0))
    bob = Visit(sc, 1, "Bob Baker")
    carol = Visit(sc, 3, "Carol Cole")
    sc.advance(10, bob.c, carol.c)
    bob.c.to_last_prompt()
    carol.c.to_last_prompt()
    for v in (bob, carol):
        v.c.child.delaybeforesend = None  # the two answers go out together
    bob.c.line("N")
    carol.c.line("N")
    bob.c.hang_up_done()
    carol.c.hang_up_done()
    sc.after_calls(2)
    call(5, 23, 50, 2, "Gina Gale", 20, up={"gina1.zip": 6000}, down=["tools.zip"])
    night_after(5)
    # Day 6, 1 December: a hang-up at the name prompt; the sysop at node 1's keyboard.
    b.set_clock(at(6, 7, 0))
    hang_up_at_name(sc, 2)
    call(6, 9, 0, 10, "Dave Dunn", 7, down=["texts.zip"])
    b.set_clock(at(6, 19, 0))
    sc.local_logon(1, 5)
    sc.after_calls(1)
    night_after(6)
    # Day 7: two calls at once on nodes 10 and 1.
    call(7, 10, 0, 3, "Eve Ellis", 11)
    overlap(7, 15, 0, (1, "Fred Fox"), (10, "Alice Arden"), 0, 14, 21)
    night_after(7)
    # Day 8 morning: an early call, then the readers.
    call(8, 7, 30, 2, "Carol Cole", 5)
    def reader(hh, mm, node, name, minutes):
        b.set_clock(at(8, hh, mm))
        v = Visit(sc, node, name)
        sc.current_name = name
        sc.read_all(v.c)
        sc.advance(minutes, v.c)
        v.c.goodbye("M")
        sc.after_calls(1)

    reader(8, 40, 1, "Bob Baker", 8)
    # The sysop makes Carol a clerk; she reads them at her new level.
    b.set_privilege("Carol Cole", 80, 7)
    reader(9, 0, 3, "Carol Cole", 4)
    reader(9, 30, 10, "Sam Sysop", 3)

def hide(sc, name):
    sc.b.set_hidden(name)
    sc.hidden[name] = sc.b.now().replace(microsecond=0)


def hang_up_at_name(sc, node):
    """A caller hangs up at the name prompt: max ends with errorlevel 2 and
    nothing is recorded."""
    ends = sc.b.loop_log().count("max ended with errorlevel 2\n")
    gone = sc.caller(node)
    gone.connect()
    gone.drop()
    late = B.deadline(120)
    while sc.b.loop_log().count("max ended with errorlevel 2\n") == ends:
        if late():
            raise AssertionError("no errorlevel 2 after a hang-up at the name prompt:\n" + sc.b.loop_log())
        time.sleep(0.2)
    sc.b.wait_idle(sc.b.nodes, 120)


def night(sc, when):
    """The nightly run as cron starts it, on the board's clock."""
    b = sc.b
    b.set_clock(when)
    env = dict(os.environ)
    env.update(b.env())
    subprocess.run(["sh", "-c", 'cd "$1" && "$2" rtayu+o+ni maint "$3/etc/user.bbs" "$3/etc/misc/" "/f$3/log/tarvex.log" /x',
                    "night", b.tvxdir, b.tarvex, b.prefix], env=env, check=True, timeout=120)
    sc.runs += 1
    sc.nights.append((when, B.user_records(b.read("etc", "user.bbs")), b.read("etc", "user.bbs")))


def verify(sc):
    b = sc.b
    reports = glob.glob(b.sanitizer_log + ".*")
    assert not reports, "a sanitizer build of Tarvex reported:\n" + b.loop_log()
    with open(os.path.join(b.prefix, "log", "max.log"), encoding="latin-1") as f:
        f.seek(b.log_start)
        offline = B.max_log_calls(f.read())
    sc.logged = len(offline)
    calls = B.callers_bbs(b.read("etc", "callers.bbs"))[b.calls_start:]
    nodes_called = {c["task"] for c in calls}
    recorded = (B.tarvex_callers(b.read("tarvex", "tarvex2.dat")) + B.tarvex_callers(b.read("tarvex", "tarvex.dat")))
    # Tarvex keeps today's and yesterday's calls.
    first = len(calls)
    while first > 0 and calls[first - 1]["logoff"].date() >= calls[-1]["logoff"].date() - datetime.timedelta(days=1):
        first -= 1
    calls, offline = calls[first:], offline[first:]
    users = B.user_records(b.read("etc", "user.bbs"))
    # Maximus logs a caller by alias where there is one (the sysop always).
    aliases = {u["alias"]: u["name"] for u in C.users(b.read("etc", "user.bbs"))}
    print("Maximus's log:  " + "; ".join("%s Len=%d" % (o["name"], o["len"]) for o in offline))
    print("callers.bbs:    " + "; ".join("%s node %d %s-%s" % (c["name"], c["task"], c["login"].strftime("%d %H:%M"),
                                                            c["logoff"].strftime("%H:%M")) for c in calls))
    print("Tarvex:         " + "; ".join("%s node %d %d min" % (r["name"], r["node"], r["minutes"]) for r in recorded))
    made = sc.runs - len(sc.nights)  # a Tarvex run after each call
    check(sc.logged == made, "Maximus logged %d calls off-line: %d" % (made, sc.logged))
    check(len(calls) == len(offline), "callers.bbs has a record for each: %d" % len(calls))
    check(len(recorded) == len(offline), "Tarvex's callers files hold each call once: %d records" % len(recorded))
    # max.log and callers.bbs list the calls as they ended, Tarvex as they
    # began: a call is found by its caller and its logon time.
    for k, (o, c) in enumerate(zip(offline, calls)):
        name = aliases.get(o["name"], o["name"])
        check(aliases.get(c["name"], c["name"]) == name,
              "call %d: the same caller in max.log and callers.bbs: %s / %s" % (k + 1, o["name"], c["name"]))
        same = [r for r in recorded if r["name"] == name and B.dos_date_time(r["date"], r["time"]) == c["login"]]
        check(len(same) == 1, "call %d (%s at %s): in Tarvex's callers files once: %d times"
              % (k + 1, name, c["login"], len(same)))
        for r in same:
            check(r["node"] == c["task"] and r["minutes"] == o["len"],
                  "call %d (%s): node %d and %d minutes in Maximus's records (callers.bbs, Len= in max.log), "
                  "node %d and %d minutes in Tarvex's" % (k + 1, name, c["task"], o["len"], r["node"], r["minutes"]))
    check(all(r["minutes"] > 0 for r in recorded), "every call has minutes")
    check(nodes_called == set(b.nodes), "calls on every node: %s" % sorted(nodes_called))
    local = sum(1 for c in C.calls(b, C.users(b.read("etc", "user.bbs")))[first:] if c["local"])
    check(sum(1 for r in recorded if r["baud"] == 0) == local, "%d local call(s) (speed 0)" % local)

    print("bulletin cells compared: %d" % sc.cells)
    check_tarvex_runs(sc)
    check_content(sc)


def check_tarvex_runs(sc):
    """Every run of Tarvex that a node loop started ended with exit code 0."""
    ends = re.findall(r"(?m)^node (\d+): tarvex ended with exit code (\d+)$", sc.b.loop_log())
    nightly = len(sc.nights)
    check(len(ends) == sc.runs - nightly and all(rc == "0" for _, rc in ends),
          "the node loops ran Tarvex %d times, each ending with exit code 0: %s"
          % (sc.runs - nightly, ", ".join("node %s: %s" % e for e in ends)))


def check_content(sc):
    """What each caller read, against what Maximus's records give."""
    b = sc.b
    ctl = C.Ctl(b.ctl_text)
    user_list = C.users(b.read("etc", "user.bbs"))
    calls = C.calls(b, user_list, sc.hidden)
    check(all(c["minutes"] is not None and C_same(c) for c in calls),
          "callers.bbs and max.log list the same calls in the same order")
    lines = ctl.number("lines")
    when_night, _, night_data = sc.nights[-1]
    night_users = C.users(night_data)
    first_night_users = C.users(sc.nights[0][2])
    before_night = [c for c in calls if c["logoff"] < when_night]
    remote = [c for c in before_night if not c["local"]]  # a local logon records no usage ("l")
    # A node's usage file begins with its first call that has minutes, or
    # with the first night's run, which makes the missing ones.
    first_day = {n: sc.nights[0][0].date() for n in range(1, lines + 1)}
    for c in remote:
        if c["minutes"]:
            first_day[c["node"]] = min(first_day[c["node"]], c["logoff"].date())
    run = C.UsageRun(C.usage_by_day(remote, range(1, lines + 1)), first_day, when_night.date(), lines)
    graphs = C.night_graphs(ctl, run, lines)
    # The transfers, as user.bbs counts them, and in the lists of the night.
    for u in user_list:
        up, down = sc.moved.get(u["name"], [0, 0])
        check((u["up"], u["down"]) == (up, down), "%s: user.bbs counts %d KB uploaded and %d KB downloaded, "
              "the Zmodem transfers %d and %d" % (u["name"], u["up"], u["down"], up, down))
    if sc.moved:
        for way in ("up", "down"):
            movers = [u["name"] for u in night_users[1:] if u[way]]
            check(len(movers) >= 2, "the night's top lists have users with %sloads: %s" % (way, ", ".join(movers)))

    def lists_at(when):
        """Today's, yesterday's and the last callers as they stood at `when`."""
        done = [c for c in calls if c["logoff"] < when]
        today = sorted((c for c in done if c["logoff"].date() == when.date()), key=lambda c: c["login"])
        yday = sorted((c for c in done if c["logoff"].date() == when.date() - datetime.timedelta(days=1)),
                      key=lambda c: c["login"])
        return today, yday, done[-ctl.number("lastcallers"):]

    for name, level, when, shots in sc.readings:
        lv = C.LEVEL_NUMBERS[level]
        today, yday, last = lists_at(when)
        for bulletin, listed in (("tx_today", today), ("tx_yeday", yday), ("tx_lastc", last)):
            if bulletin in shots:
                C.check_callers_list(check, ctl, "%s (%s)" % (bulletin, name), shots[bulletin], listed, lv)
        for bulletin, *_ in C.TOP_LISTS:
            if bulletin in shots:
                C.check_top_list(check, ctl, bulletin, shots[bulletin], night_users, lv)
        if "tx_sys" in shots:
            since = sc.nights[0][0]
            # The run before the night's ended after the last logoff (or
            # the night before) and before the night's run began.
            last_before = max([c["logoff"] for c in before_night] + [t for t, *_ in sc.nights[:-1]] or [when_night])
            slack = datetime.timedelta(minutes=1)
            elapsed = ((last_before - since - slack).total_seconds() / 86400,
                       (when_night - since).total_seconds() / 86400)
            new_users = sum(1 for c in before_night if c["calls"] == 1)
            C.check_totals(check, shots["tx_sys"], night_users, first_night_users, new_users, since, elapsed)
        for bulletin, (days, rows) in graphs.items():
            if bulletin not in shots:
                continue
            seen = (C.node_report_rows if bulletin == "tx_node" else C.graph_rows)(shots[bulletin][0])
            title = C.text_rows(shots[bulletin][0])[1]
            check("(Last %2d Days)" % days in title or "(%2d Days/Node" % days in title,
                  "%s: over %d days: %s" % (bulletin, days, title.strip()))
            check(seen == rows, "%s (%s): its %d rows as the calls in callers.bbs and max.log give them"
                  % (bulletin, name, len(rows)), "want:\n%s\nseen:\n%s" % ("\n".join(rows), "\n".join(seen)))


    # What Maximus sends a caller without ANSI and the IBM character set:
    # no colour or AVATAR code, the box and block characters as + - | X;
    # the rows as readable as the ANSI caller's.
    ascii_of = str.maketrans({"\u2502": "|", "\u2500": "-", "\u2588": "X", "\u2590": "X", "\u258c": "X",
                              "\u2584": "X", "\u2580": "X", "\u2591": "X"})
    for bulletin, text in getattr(sc, "tty_text", {}).items():
        odd = sorted({ch for ch in text if not (" " <= ch <= "~" or ch in "\r\n\x0c")})
        check(not odd, "%s, to a caller without ANSI or the IBM set: plain text and form feeds only%s"
              % (bulletin, "" if not odd else ": %r" % odd))
        if bulletin == "tx_yeday":
            rows = [t for t, _ in C.caller_rows(ctl, lists_at(sc.tty_when)[1], C.LEVEL_NUMBERS["limited"])]
        else:
            rows = graphs.get(bulletin, (0, []))[1]
        missing = [r for r in rows if r.translate(ascii_of) not in text]
        check(rows and not missing, "%s, to a caller without ANSI or the IBM set: its %d rows, as Maximus's "
              "records give them" % (bulletin, len(rows)), "missing:\n" + "\n".join(missing))


def C_same(c):
    return c["offline_name"] in (c["name"], c["alias"])


if __name__ == "__main__":
    sys.exit(main())
