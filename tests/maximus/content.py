"""What the bulletins must say, worked out from Maximus's own records alone
(log/max.log, etc/callers.bbs, etc/user.bbs), and the text of a caller's
screens read back into rows to compare with it.

Nothing here reads a file that Tarvex wrote: a fault in what Tarvex counts
or lists then shows as a difference, even where Tarvex's writer and
tarvex-view agree on how the file is drawn.
"""

import datetime
import re
import struct

import board as B

# Privilege letters of the display-file privilege codes, level -2 first.
PRIV_LETTERS = "THDLNWPFECAHSH"
LEVEL_NUMBERS = {"twit": -2, "disgrace": 0, "limited": 1, "normal": 2, "worthy": 3, "privil": 4,
                 "favored": 5, "extra": 6, "clerk": 7, "asstsysop": 8, "sysop": 10, "hidden": 11}

COLOURS = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5, "brown": 6,
           "lgrey": 7, "grey": 8, "lblue": 9, "lgreen": 10, "lcyan": 11, "lred": 12,
           "lmagenta": 13, "yellow": 14, "white": 15}


# -- the control file the board runs with -----------------------------------

class Ctl:
    """The few settings of tarvex.ctl that say what a bulletin shows."""

    def __init__(self, text):
        self.words = {}
        for line in text.splitlines():
            line = line.split("%", 1)[0].split()
            if line:
                self.words.setdefault(line[0].lower(), line[1:])

    def flag(self, key):
        return self.words[key][0].lower() == "yes"

    def number(self, key):
        return int(self.words[key][0])

    def text(self, key):
        return self.words[key][0].replace("_", " ")

    def colour(self, key):
        """The attribute of a colour line ("callname Caller yellow",
        "usagebbs yellow on blue", "usageavgind yellow blink")."""
        w = [x.lower() for x in self.words[key]]
        blink = w and w[-1] == "blink"
        if blink:
            w = w[:-1]
        bg = 0
        if len(w) >= 3 and w[-2] == "on":
            bg = COLOURS[w[-1]]
            w = w[:-2]
        return COLOURS[w[-1]] | (bg << 4) | (0x80 if blink else 0)

    def level(self, key):
        return LEVEL_NUMBERS[self.words[key][0].lower()]


# -- Maximus's records ---------------------------------------------------------

def users(data):
    """etc/user.bbs: every record, with what the lists show of it."""
    stride = data[161] * 20 if data[161] else 180
    out = []
    for at in range(0, len(data) - stride + 1, stride):
        r = data[at:at + stride]

        def text(o, n):
            return r[o:o + n].split(b"\0")[0].decode("latin-1")
        out.append({"name": text(0, 36), "city": text(36, 36), "alias": text(72, 36),
                    "times": struct.unpack_from("<H", r, 128)[0],
                    "bits": r[135],
                    "priv": struct.unpack_from("<h", r, 140)[0],
                    "up": struct.unpack_from("<I", r, 202)[0],
                    "down": struct.unpack_from("<I", r, 206)[0]})
    return out


def calls(board, user_list, hidden_since=None):
    """Every call since the board started, in the order Maximus logged them
    off: from callers.bbs (caller, node, logon, logoff, calls, carrier) and
    the off-line lines of max.log (minutes, Len=).  A caller is logged by
    name or alias; the user record found by either gives name and city."""
    with open(board.prefix + "/log/max.log", encoding="latin-1") as f:
        f.seek(board.log_start)
        offline = B.max_log_calls(f.read())
    records = board.read("etc", "callers.bbs")[board.calls_start * 128:]
    out = []
    for k, at in enumerate(range(0, len(records) - 127, 128)):
        r = records[at:at + 128]
        logged = r[0:36].split(b"\0")[0].decode("latin-1")
        user = next(u for u in user_list if logged in (u["name"], u["alias"]))
        out.append({"logged": logged, "user": user, "name": user["name"], "city": user["city"],
                    "alias": user["alias"],
                    "node": struct.unpack_from("<H", r, 80)[0],
                    # Maximus records no line speed.  A call over the line
                    # that ends with the line dropped has the carrier flag;
                    # one logged off at once may not (seen when two nodes log
                    # off in the same second).  The keyboard logon is the
                    # sysop's (record 0) without it.
                    "local": user is user_list[0] and not struct.unpack_from("<H", r, 82)[0] & 0x0001,
                    "login": B.dos_stamp(struct.unpack_from("<I", r, 72)[0]),
                    "logoff": B.dos_stamp(struct.unpack_from("<I", r, 76)[0]),
                    "calls": struct.unpack_from("<H", r, 104)[0],
                    "minutes": offline[k]["len"] if k < len(offline) else None,
                    # The flag as the user record had it at the logoff.
                    "hidden": user["name"] in (hidden_since or {})
                              and B.dos_stamp(struct.unpack_from("<I", r, 76)[0]) >= hidden_since[user["name"]],
                    "offline_name": offline[k]["name"] if k < len(offline) else None})
    return out


# -- the screens -------------------------------------------------------------

def text_rows(shot):
    return [b"".join(c for c, _ in row).decode("cp437") for row in shot]


def box_rows(shot):
    """The rows of a framed list: (screen row, text) of every line between
    the rule under the heading and the bottom line."""
    rows = text_rows(shot)
    rules = [y for y, t in enumerate(rows) if t.lstrip()[:1] == "\u251c"]
    bottom = next((y for y, t in enumerate(rows) if t.lstrip()[:1] == "\u2514"), None)
    if len(rules) < 2 or bottom is None:
        return []
    return [(y, rows[y]) for y in range(rules[1] + 1, bottom)]


# -- callers lists -----------------------------------------------------------

def clock12(t):
    h = t.hour % 12 or 12
    return "%d:%02d%s" % (h, t.minute, "a" if t.hour < 12 else "p")


def onfor(m):
    return "%d" % m if m < 60 else "%d:%02d" % (m // 60, m % 60) if m < 6000 else ""


def caller_rows(ctl, listed, level):
    """The rows a viewer of `level` reads: (text between the borders, name
    colour).  The layout is examples/tarvex.ctl's calloptions."""
    out = []
    show_real = ctl.level("callprivilshowrealname")
    for k, c in enumerate(listed):
        name, city = c["name"][:20], c["city"]
        shown = c["alias"][:20] if ctl.flag("callusealias") and len(c["alias"]) >= 2 else name
        colour = ctl.colour("callnewuser") if c["calls"] == 1 else ctl.colour("callname")
        if c["hidden"] and ctl.flag("callusehiddennames"):  # callprivilhidden twit: every level
            shown, colour = ctl.text("namemask")[:20], ctl.colour("callhiddenname")
            if ctl.flag("cityhide"):
                city = ctl.text("citymask")
        if (-2 <= show_real <= 10 and ctl.flag("callusealias") and shown.lower() != name.lower()
                and level >= show_real):
            shown, city, colour = name, c["city"], ctl.colour("callrealname")
        speed = ctl.text("local") if c["local"] else "%4.1fk" % (38400 / 1000.0)
        text = "%3d %-20s %-17s %2d %6s %6s %4s %5d " % (
            k + 1, shown, city[:17], c["node"], speed, clock12(c["login"]), onfor(c["minutes"]), c["calls"])
        out.append((text, colour))
    return out


def check_callers_list(check, ctl, name, shots, listed, level):
    """Every page of a callers list against the calls Maximus recorded."""
    want = caller_rows(ctl, listed, level)
    per_page = ctl.number("callerlines") or len(want) or 1
    pages = [want[i:i + per_page] for i in range(0, len(want), per_page)] or [[]]
    check(len(shots) == len(pages), "%s: %d page(s) for %d calls at %d a page: %d seen"
          % (name, len(pages), len(want), per_page, len(shots)))
    for p, (shot, rows) in enumerate(zip(shots, pages)):
        seen = [(y, t[3:74]) for y, t in box_rows(shot)]
        title = text_rows(shot)[1]
        check("Page%3d " % (p + 1) in title, "%s page %d: titled Page%3d" % (name, p + 1, p + 1))
        check([t for _, t in seen] == [t for t, _ in rows],
              "%s page %d, at level %d: %d rows as Maximus's records give them" % (name, p + 1, level, len(rows)),
              "want:\n%s\nseen:\n%s" % ("\n".join(t for t, _ in rows) or "(none)", "\n".join(t for _, t in seen) or "(none)"))
        wrong = ["%s in %02X, not %02X" % (t[4:24].strip(), shot[y][3 + 4][1], colour)
                 for (y, t), (_, colour) in zip(seen, rows) if shot[y][3 + 4][1] != colour]
        check(not wrong, "%s page %d: each name in the colour tarvex.ctl gives a caller of its kind%s"
              % (name, p + 1, "" if not wrong else ": " + "; ".join(wrong)))


# -- top lists -----------------------------------------------------------------

TOP_LISTS = [  # display file, value of a user, highest first, value format
    ("tx_kuls", lambda u: u["up"], True, "%d"),
    ("tx_kdls", lambda u: u["down"], True, "%d"),
    ("tx_calls", lambda u: u["times"], True, "%d"),
    ("tx_wrati", lambda u: int(u["down"] / max(u["up"], 1)), True, "%d:1"),
    ("tx_brati", lambda u: int(u["down"] / max(u["up"], 1) * 1000) if u["down"] > 0 else None, False, None),
]


def top_list(ctl, user_list, value, highest):
    """The twenty places of a top list: (shown name, real name, value).
    Users as the records hold them, record 0 (the sysop) not scanned; equal
    values in the order of the user file; a user's value must beat the
    twentieth place to enter."""
    empty = 0 if highest else 999999999
    places = [("", "", empty, False)] * 20
    for u in user_list[1:]:
        if u["times"] == 1 and not ctl.flag("replistnewusers"):
            continue
        v = value(u)
        if v is None or not (v > places[19][2] if highest else v < places[19][2]):
            continue
        display = u["alias"][:20] if ctl.flag("repusealias") and len(u["alias"]) >= 2 else u["name"][:20]
        # repprivilhidden twit: every hidden user, masked with repusenamemask on.
        masked = bool(u["bits"] & 0x10) and ctl.flag("repusehiddennames")
        if masked:
            display = ctl.text("namemask")[:19]
        i = 19
        while i > 0 and (places[i - 1][2] < v if highest else places[i - 1][2] > v):
            i -= 1
        places = places[:i] + [(display, u["name"][:20], v, masked)] + places[i:19]
    return places


def check_top_list(check, ctl, name, shots, user_list, level):
    value, highest, fmt = next((v, h, f) for n, v, h, f in TOP_LISTS if n == name)
    places = top_list(ctl, user_list, value, highest)
    show_real = ctl.level("repprivilshowrealname")

    def shown(i):
        s, r, v, masked = places[i]
        # A masked entry always differs from its real name.
        pair_differs = any(places[j][3] or places[j][0].lower() != places[j][1].lower() for j in (i % 10, i % 10 + 10))
        use_real = -3 < show_real < 11 and pair_differs and level >= show_real
        text = fmt % v if fmt else "%.3f:1" % (v / 1000.0)
        colour = (ctl.colour("reprealname") if use_real else ctl.colour("rephiddenname")) if masked else ctl.colour("repname")
        return (r if use_real else s, text), colour
    want = [(i + 1,) + shown(i)[0] for i in range(20)]
    colours = [shown(i)[1] for i in range(20)]
    seen = []
    rows = box_rows(shots[0]) if shots else []
    for y, t in rows:
        halves = t.split("\u2502")
        for half in halves[1:3]:
            m = re.match(r"\s*(\d+)\s+(.*?)\s*\.*\s*(\S+)\s*$", half)
            if m:
                seen.append((int(m.group(1)), m.group(2), m.group(3)))
    seen.sort()
    check(seen == want, "%s at level %d: the 20 places as user.bbs gives them (%s)"
          % (name, level, "; ".join("%s %s" % (n, v) for _, n, v in want if n) or "no user listed"),
          "want: %s\nseen: %s" % (want, seen))
    wrong = ["place %d in %02X, not %02X" % (k + 1 + (10 if x == 45 else 0), shots[0][y][x][1], colours[k + (10 if x == 45 else 0)])
             for k, (y, t) in enumerate(rows) for x in (7, 45)
             if t[x] not in " ." and shots[0][y][x][1] != colours[k + (10 if x == 45 else 0)]]
    check(not wrong, "%s: each name in the colour tarvex.ctl gives its kind%s" % (name, "" if not wrong else ": " + "; ".join(wrong)))


# -- the totals page -----------------------------------------------------------

def totals_rows(shot):
    out = {}
    for t in text_rows(shot):
        cells = [c.strip() for c in t.split("\u2502")]
        if len(cells) >= 6 and cells[1].lstrip("*").strip():
            out[cells[1].lstrip("*").strip()] = cells[2:6]
        elif len(cells) >= 4 and cells[1] == "Users":
            out["Users"] = [cells[2], cells[3]]
    return out


def check_totals(check, shots, user_list, base_users, new_users, since, elapsed):
    """tx_sys: the totals since the first night (`base_users`, the user file
    then), averages over `elapsed` days (a range: the run before the
    night's ended within it)."""
    rows = totals_rows(shots[0]) if shots else {}
    lo, hi = max(elapsed[0], 1.0), max(elapsed[1], 1.0)
    for label, key in (("Calls", "times"), ("Downloads(Kb)", "down"), ("Uploads (Kb)", "up"), ("New Users", None)):
        total = new_users if key is None else max(0, sum(u[key] for u in user_list[1:]) - sum(u[key] for u in base_users[1:]))
        row = rows.get(label)
        ok = row is not None and row[0].replace(",", "") == str(total)
        for k, days in enumerate((1, 7, 30)):
            if not ok:
                break
            # tenths, truncated: between the value over the longest and the shortest elapsed time
            got = int(row[k + 1].replace(",", "").replace(".", ""))
            ok = int(total / (hi / days) * 10) <= got <= int(total / (lo / days) * 10)
        check(ok, "tx_sys: %s %d in all, averages over %.2f-%.2f days: %s" % (label, total, lo, hi, row))
    n = len(user_list) - 1
    row = rows.get("Users")
    check(row is not None and row[0] == str(n) and re.sub(r"\s+", " ", row[1]) == "Active: %d InActive: 0" % n,
          "tx_sys: Users %d, all active (user.bbs less the sysop's record 0): %s" % (n, row))
    title = text_rows(shots[0])[3] if shots else ""
    check("From %2u/%02u/%02u" % (since.day, since.month, since.year % 100) in title,
          "tx_sys: statistics from the first night %s: %s" % (since.date(), title.strip()))


# -- usage ---------------------------------------------------------------------

def usage_by_day(call_list, nodes):
    """Minutes on line per node, day and clock hour, split from each call's
    logon time and length: {node: {date: [24 minutes]}}."""
    out = {n: {} for n in nodes}
    for c in call_list:
        if not c["minutes"]:
            continue
        t = c["login"].replace(second=0)
        left = c["minutes"]
        day, h, m = t.date(), t.hour, t.minute
        while left > 0:
            part = min(60 - m, left)
            out[c["node"]].setdefault(day, [0] * 24)[h] += part
            left -= part
            h, m = h + 1, 0
            if h == 24:
                h, day = 0, day + datetime.timedelta(days=1)
    return out


class UsageRun:
    """The nightly run's loads of the usage files, in the order it draws the
    graphs: each load totals a period and raises the peaks of every row."""

    def __init__(self, usage, first_day, night, lines):
        self.usage, self.first_day, self.night, self.lines = usage, first_day, night, lines
        self.peaks = {n: [0] * 24 for n in range(lines + 1)}

    def load(self, period):
        totals = {n: [0] * 24 for n in range(self.lines + 1)}
        days = 0
        for n in range(1, self.lines + 1):
            in_use = (self.night - self.first_day.get(n, self.night)).days + 1
            count = min(period, in_use)
            days = max(days, count)
            for back in range(count):
                hours = self.usage.get(n, {}).get(self.night - datetime.timedelta(days=back), [0] * 24)
                for h in range(24):
                    totals[n][h] += hours[h]
                    totals[0][h] += hours[h]
        for n in totals:
            for h in range(24):
                self.peaks[n][h] = max(self.peaks[n][h], totals[n][h])
        return days, totals

    def graph(self, period, row, rows, plus=True):
        """The bar rows of a graph, each as the 70 columns inside its box."""
        days, totals = self.load(period)
        total = totals[row]
        possible = days * 60 * (self.lines if row == 0 else 1)
        peaks = self.peaks[row]
        maximum = max(total + (peaks if plus else []))
        if maximum > 1:
            maximum -= 1
        average = sum(total) // 24
        out = []
        for r in range(rows, 0, -1):
            threshold = int(r / rows * maximum)
            label = int(maximum / possible * ((r + 0.4) / rows) * 100)
            line = " %3d%%" % label
            if threshold < average:
                line += "<* "
                average = 0
            else:
                line += " \u2502 "
            for h in range(24):
                if threshold < total[h]:
                    line += "\u2588\u2588" if h % 2 == 0 else "\u2590\u2588\u258c"
                elif plus and threshold < peaks[h]:
                    line += "\u2500\u2500" if h % 2 == 0 else " \u2500 "
                    peaks[h] = 0
                else:
                    line += "  " if h % 2 == 0 else "   "
                if h == 11:
                    line += " "
            out.append(line + " ")
        return days, out

    def node_rows(self):
        """tx_node: the average and peak rows of every node and the system."""
        days, totals = self.load(7)
        out = []
        for n in list(range(1, self.lines + 1)) + [0]:
            div = self.lines if n == 0 else 1
            for k, v in enumerate((sum(totals[n]) // 24, max(totals[n]))):
                pct = ((v * 100 + 50) // 60) // days // div
                bar = min(52, ((v * 52 + 26) // 60) // days // div)
                label = (" Node%3d " % n if n else " System  ") if k == 0 else ("         " if n else " Overall ")
                out.append(label + " %3d%% \u2502" % pct + ("\u2584" if k == 0 else "\u2580") * bar
                           + " " * (53 - bar) + " ")
        return days, out


def graph_rows(shot):
    """The 70 columns inside the box of every bar row of a graph."""
    rows = text_rows(shot)
    return [t[4:74] for t in rows if re.match(r"^   \u2502 +\d+%", t)]


def node_report_rows(shot):
    rows = text_rows(shot)
    return [t[4:74] for t in rows if re.match(r"^   \u2502 (Node +\d+|System|Overall| {9}) +\d+% \u2502", t)]


def night_graphs(ctl, run, lines):
    """Every graph of the nightly run's letters u+ and o+, in the order they
    are drawn (the system's three, then each node's three), and the node
    report after them: {display file: (days, bar rows)}."""
    rows = ctl.number("usagelines")
    periods = [ctl.number("usagedays%d" % g) for g in (1, 2, 3)]
    out = {}
    for g, period in enumerate(periods, 1):
        out["tx_use%d" % g] = run.graph(period, 0, rows)
    for n in range(1, lines + 1):
        for g, period in enumerate(periods, 1):
            out["tx_%02Xu%d" % (n, g)] = run.graph(period, n, rows)
    out["tx_node"] = run.node_rows()
    return out
