#!/usr/bin/env python3
"""run_case.py - runs the quorvel binary through one end-to-end case.

Usage: run_case.py --binary PATH --case NAME     (inside tests/support/in_netns.sh)
       run_case.py --list                        (the case names, one a line)

Each case starts the time server it needs on 127.0.0.1:80 (the scripted
stand-in, or nginx through nginx_in_netns.sh, or none), runs the binary with
its command line and its input on standard input, and checks: the exit status;
standard output, which carries only the diagnostics (exactly, where the bytes
are known); the front end's text and the clock error on standard error; the
connections the server saw; and that the clock did not move.

"exits" cases keep standard input open: the program must end by itself.
"terminal" cases type the input on a terminal, which is also the program's
controlling terminal; the program must end by itself.
"waits" cases wait until the program asks for its next choice after the
last line of input, check that it is still running, then close its input,
which is the close box: it must then end.
"""

import argparse
import datetime
import fcntl
import json
import os
import pty
import re
import subprocess
import sys
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "support")
STANDIN = os.path.join(SUPPORT, "standin_server.py")

REQUEST = "GET / HTTP/1.1\r\nHost: www.baidu.com\r\nConnection: close\r\n\r\n"
SEPARATOR = "-" * 61 + "\n"
PROMPT = "请选择 (0-6)："
CLOCK_ERROR = "Failed to set system time. Error: 1\n"
INITIAL_STATUS = "时间：  [请点击按钮读取时间。]\n"
FETCHED_STATUS = "时间：  [2025年2月13日19点46分19秒]\n"
NOT_READ_YET = "No Internet time has been read yet; the system time was not changed.\n"


def standin_fetch_output():
    """What a successful attempt against the stand-in's "ok" answer prints."""
    sys.path.insert(0, SUPPORT)
    import standin_server
    answer = standin_server.SCENARIOS["ok"][1]["send"]
    return ("Received (first 2000 characters):\n" + answer + "\n" + SEPARATOR +
            "Date line extracted: Date: Thu, 13 Feb 2025 11:46:19 GMT\r\n"
            "Year: 2025\nMonth: 2\nDay: 13\nHour: 11\nMinute: 46\nSecond: 19\n"
            "\r\nAdjusted Time: 2025-02-13 19:46:19\n")


def cmd_line(word):
    return "\r\ncmd=" + word + "\r\n"


def message_box(text):
    return "== quorvel ==\n" + text + "\n"


# name: (server, args, input lines, mode, expected)
#   server: a stand-in scenario, "nginx", or None
#   expected: "stdout" (exact, FETCH stands for a successful attempt's
#   lines), "stderr" (exact), "stderr_in_order" (lines that appear in this
#   order), "connections" (how many the server took), "check" (a function
#   of stdout for what cannot be known in advance), "stdout_reader_gone"
#   (standard output is a pipe whose reading end is closed), "status" (the
#   exit status, 0 when not given),
#   "terminal_in_order" (like "stderr_in_order", for the terminal),
#   "env" (environment variables for the program), "squid" (squid is the
#   proxy on 127.0.0.1:3128 and only it resolves www.baidu.com; True, or
#   "USER:PASSWORD" that it then demands; the case needs in_netns.sh --ids,
#   which CMake gives cases named proxy_squid*), "addresses" (www.baidu.com
#   also has these addresses after 127.0.0.1, each with the stand-in scenario
#   that serves it there, or None for no server)
FETCH = "\0FETCH\0"
# Exit statuses of an `auto` run; every other run exits with 0.
NO_TIME, CLOCK_REFUSED = 1, 2
CASES = {
    # `auto` reads, tries to set the clock (refused in the namespace) and
    # ends although its input stays open; so does a longer word that begins
    # with "auto", and later words do not count. (Plain `auto` against the
    # same answer is the hostile suite's baseline.)
    "autoplay": ("ok", ["autoplay", "extra"], [], "exits", {
        "stdout": cmd_line("autoplay") + FETCH,
        "stderr": CLOCK_ERROR,
        "connections": 1, "status": CLOCK_REFUSED}),
    # Nothing listens: five refused attempts, each with its message box
    # (which does not wait: the input is no terminal), then the end. The
    # clock is not touched.
    "auto_all_attempts_refused": (None, ["auto"], [], "exits", {
        "stdout": cmd_line("auto"),
        "stderr": message_box("Failed to connect to server") * 5, "status": NO_TIME}),
    # The word test is case-sensitive and at the start only.
    "Auto_waits": ("ok", ["Auto"], [], "waits", {
        "stdout": cmd_line("Auto"),
        "stderr_in_order": ["== Ostrevin ==\n", INITIAL_STATUS, PROMPT],
        "connections": 0}),
    "slash_auto_waits": ("ok", ["/auto"], [], "waits", {
        "stdout": cmd_line("/auto"),
        "stderr_in_order": ["== Ostrevin ==\n", INITIAL_STATUS, PROMPT],
        "connections": 0}),
    "no_arguments_waits": ("ok", [], [], "waits", {
        "stdout": "",
        "stderr_in_order": ["== Ostrevin ==\n", INITIAL_STATUS, PROMPT],
        "connections": 0}),
    # A first word of 900 bytes is cut to 799; the rest is no second word.
    "long_first_word": ("ok", ["x" * 900, "auto"], [], "waits", {
        "stdout": cmd_line("x" * 799),
        "connections": 0}),
    # Apply before any time was read changes nothing; fetch shows the time
    # in the status; apply then tries the clock. End of input closes.
    "choices_apply_fetch_apply": ("ok", [], ["2", "1", "2"], "waits", {
        "stdout": NOT_READ_YET + FETCH,
        "stderr_in_order": [INITIAL_STATUS, PROMPT + "2\n", PROMPT + "1\n",
                            "时间：  [Date: Thu, 13 Feb 2025 11:46:19 GMT.]\n",
                            FETCHED_STATUS, PROMPT + "2\n", CLOCK_ERROR, PROMPT],
        "connections": 1}),
    # The one-click button, then the Exit button ends the program although
    # more input could come.
    "choices_one_click_then_exit": ("ok", [], ["3", "5"], "exits", {
        "stdout": FETCH,
        "stderr_in_order": [INITIAL_STATUS, PROMPT + "3\n", FETCHED_STATUS, CLOCK_ERROR,
                            PROMPT + "5\n"],
        "connections": 1}),
    # Standard output is a pipe nobody reads any more: the diagnostics are
    # lost, but the program goes on to the clock instead of dying of SIGPIPE.
    "auto_output_reader_gone": ("ok", ["auto"], [], "exits", {
        "stdout_reader_gone": True,
        "stderr": CLOCK_ERROR,
        "connections": 1, "status": CLOCK_REFUSED}),
    # On a terminal the front end writes there, and standard output and
    # error carry only the diagnostics and the clock error.
    "choices_on_a_terminal": ("ok", [], ["3", "5"], "terminal", {
        "stdout": FETCH,
        "stderr": CLOCK_ERROR,
        "terminal_in_order": ["== Ostrevin ==\n", INITIAL_STATUS, PROMPT, FETCHED_STATUS,
                              PROMPT],
        "connections": 1}),
    # The options of the console port answer without the window (nothing on
    # standard error) and without a connection.
    "help": ("ok", ["--help"], [], "exits", {
        "stderr": "",
        "check": lambda out: None if out.startswith("Usage: quorvel [auto [precise] | --help | --version]\n")
        and "Exit status of auto: 0" in out else "no usage text",
        "connections": 0}),
    "version": ("ok", ["--version", "auto"], [], "exits", {
        "stderr": "",
        "check": lambda out: None if re.fullmatch(r"quorvel \d+\.\d+\.\d+\.\d+\n", out)
        else "no version line",
        "connections": 0}),
    # The systemd units do the Windows task's job: install says how to
    # switch them on, changes nothing and fails.
    "install_says_what_to_do": ("ok", ["install"], [], "exits", {
        "status": 1,
        "stdout": cmd_line("install") + "Nothing installed: on Linux the package's systemd units run "
        "quorvel auto precise (quorvel.service at boot, quorvel.timer daily); switch them on with: "
        "sudo systemctl enable quorvel.service && sudo systemctl enable --now quorvel.timer\n",
        "stderr": "", "connections": 0}),
    "unknown_option": ("ok", ["--bogus"], [], "exits", {
        "status": 2,
        "stdout": "",
        "stderr": "quorvel: unknown option --bogus (try quorvel --help)\n",
        "connections": 0}),
    # A real web server: the Date header is now.
    "nginx_auto": ("nginx", ["auto"], [], "exits", {
        "stderr": CLOCK_ERROR,
        "check": lambda out: check_live_date(out), "status": CLOCK_REFUSED}),
    # `auto precise`: the same first read, then more requests narrow the
    # server's second down before the clock is tried.
    "nginx_auto_precise": ("nginx", ["auto", "precise"], [], "exits", {
        "stderr": CLOCK_ERROR,
        "check": lambda out: check_precise(out), "status": CLOCK_REFUSED}),
    # Replies from two clocks 300 ms apart, or a Date late on every other
    # reply: no range is claimed, the one-request estimate is kept and why.
    "two_clocks_auto_precise": ("two-clocks-300ms", ["auto", "precise"], [], "exits", {
        "stderr": CLOCK_ERROR, "check": lambda out: check_disagreeing(out), "connections": range(2, 13),
        "status": CLOCK_REFUSED}),
    "lagging_date_auto_precise": ("date-lags-every-other", ["auto", "precise"], [], "exits", {
        "stderr": CLOCK_ERROR, "check": lambda out: check_disagreeing(out), "connections": range(2, 13),
        "status": CLOCK_REFUSED}),
    # The name has two addresses: the requests after the first take them in
    # turn, and each must agree. Their clocks 300 ms apart are never a range;
    # a second address that refuses leaves the first to serve alone.
    "two_addresses_two_clocks_auto_precise": ("live-date", ["auto", "precise"], [], "exits", {
        "addresses": {"127.0.0.2": "live-date-300ms-ahead"},
        "stderr": CLOCK_ERROR, "check": lambda out: check_disagreeing(out), "connections": range(3, 13),
        "status": CLOCK_REFUSED}),
    "second_address_refuses_auto_precise": ("live-date", ["auto", "precise"], [], "exits", {
        "addresses": {"127.0.0.2": None},
        "stderr": CLOCK_ERROR, "connections": range(2, 13), "status": CLOCK_REFUSED,
        "check": lambda out: None if re.search(r"^Precise time: range \d+\.\d ms wide, \d+ replies "
                                               r"from 1 address agree\.$", out, re.M)
        else "no range from 1 address"}),
    # Through squid (only it resolves www.baidu.com): the request line names
    # the whole URL, squid logs it, and the Date is nginx's, so it is now.
    "proxy_squid_auto": ("nginx", ["auto"], [], "exits", {
        "env": {"http_proxy": "http://127.0.0.1:3128/"}, "squid": True,
        "stderr": CLOCK_ERROR,
        "check": lambda out: check_live_date(out, proxy=SQUID) or check_squid_log(1),
        "status": CLOCK_REFUSED}),
    "proxy_squid_auto_precise": ("nginx", ["auto", "precise"], [], "exits", {
        "env": {"http_proxy": "127.0.0.1:3128"}, "squid": True,
        "stderr": CLOCK_ERROR,
        "check": lambda out: check_precise(out, proxy=SQUID), "status": CLOCK_REFUSED}),
    # squid wants credentials: the percent-encoded ones of the URL are sent
    # (Basic); without them squid's own 407 is no time.
    "proxy_squid_credentials": ("nginx", ["auto"], [], "exits", {
        "env": {"http_proxy": "http://quorvel:s%40cret%3A1@127.0.0.1:3128/"},
        "squid": "quorvel:s@cret:1",
        "stderr": CLOCK_ERROR,
        "check": lambda out: check_live_date(out, proxy=SQUID) or check_squid_log(1),
        "status": CLOCK_REFUSED}),
    "proxy_squid_no_credentials": ("nginx", ["auto"], [], "exits", {
        "env": {"http_proxy": "http://127.0.0.1:3128/"}, "squid": "quorvel:s@cret:1",
        "stderr": "",
        "check": lambda out: check_proxy_refusals(out, "407 Proxy Authentication Required"),
        "status": NO_TIME}),
    # The time server is down: squid answers 503 itself, with its own Date,
    # which never sets the clock; each attempt fails and the next follows.
    "proxy_squid_origin_down": (None, ["auto"], [], "exits", {
        "env": {"http_proxy": "http://127.0.0.1:3128"}, "squid": True,
        "stderr": "",
        "check": lambda out: check_proxy_refusals(out), "status": NO_TIME}),
    # Nothing listens on the proxy's port: each attempt names the proxy.
    "proxy_dead": (None, ["auto"], [], "exits", {
        "env": {"http_proxy": "http://127.0.0.1:3999/"},
        "stdout": cmd_line("auto") + ("Using proxy 127.0.0.1:3999 (http_proxy)\n"
                                      "Failed to connect to proxy 127.0.0.1:3999 (http_proxy).\n") * 5,
        "stderr": message_box("Failed to connect to server") * 5, "status": NO_TIME}),
    # A proxy this program cannot speak is never gone around.
    "proxy_socks_refused": ("ok", ["auto"], [], "exits", {
        "env": {"http_proxy": "socks5://127.0.0.1:1080"},
        "stdout": cmd_line("auto") + ("The proxy in http_proxy is a socks5:// proxy; only http:// "
                                      "proxies are spoken, so no request is made.\n") * 5,
        "stderr": message_box("Failed to connect to server") * 5,
        "connections": 0, "status": NO_TIME}),
    # no_proxy names the server's domain: the dead proxy is not used.
    "proxy_no_proxy_goes_direct": ("ok", ["auto"], [], "exits", {
        "env": {"http_proxy": "http://127.0.0.1:3999/", "no_proxy": "example.org, .Baidu.com"},
        "stdout": cmd_line("auto") + FETCH, "stderr": CLOCK_ERROR,
        "connections": 1, "status": CLOCK_REFUSED}),
}

SQUID = "Using proxy 127.0.0.1:3128 (http_proxy)\n"


def check_squid_log(expected):
    """squid logged `expected` requests for the absolute URL, and no other
    (besides the connections that checked it was up)."""
    with open(os.path.join(os.environ["SQUID_DIR"], "access.log")) as log:
        lines = [l for l in log.read().splitlines() if "transaction-end-before-headers" not in l]
    if len(lines) != expected or not all(" GET http://www.baidu.com/ " in l for l in lines):
        return f"squid logged {lines!r}, expected {expected} GET http://www.baidu.com/"
    return None


def check_proxy_refusals(out, status="503 Service Unavailable"):
    """Five attempts, each through squid, each answered by squid's own
    `status`."""
    attempt = (SQUID + "Received (first 2000 characters):\nHTTP/1.1 " + status + "\r\n"
               "Server: squid")
    refused = ("The proxy answered HTTP/1.1 " + status + " itself: its Date is not the "
               "time server's.\n")
    if out.count(attempt) != 5 or out.count(refused) != 5 or "Adjusted Time" in out:
        return f"not five attempts refused as squid's own {status}"
    return check_squid_log(5)


def check_live_date(out, seconds_since=5, proxy=""):
    """The lines of an attempt against nginx: its Date is the current time,
    give or take `seconds_since` (the time the program went on after it);
    `proxy` is the line that names the proxy before the attempt."""
    if not out.startswith(cmd_line("auto") + proxy + "Received (first 2000 characters):\n"
                          "HTTP/1.1 200 OK\r\nServer: nginx"):
        return "the response echo does not start as expected"
    m = re.search(r"Date line extracted: Date: \w{3}, (\d\d \w{3} \d{4} \d\d:\d\d:\d\d) GMT\r\n"
                  r"Year: (\d+)\nMonth: (\d+)\nDay: (\d+)\nHour: (\d+)\nMinute: (\d+)\nSecond: (\d+)\n"
                  r"\r\nAdjusted Time: (\S+ \S+)\n$", out)
    if not m:
        return "no complete date block at the end"
    utc = datetime.datetime.strptime(m.group(1), "%d %b %Y %H:%M:%S")
    fields = tuple(int(g) for g in m.groups()[1:7])
    if fields != (utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second):
        return f"field lines {fields} do not match {m.group(1)}"
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    if abs((now - utc).total_seconds()) > seconds_since:
        return f"Date {m.group(1)} is not now ({now})"
    local = (utc + datetime.timedelta(hours=8)).strftime("%Y-%m-%d %H:%M:%S")
    if m.group(8) != local:
        return f"adjusted time {m.group(8)}, expected {local}"
    return None


def check_disagreeing(out):
    """None when the refinement kept the one-request estimate, saying why."""
    if "Precise time: range" in out:
        return "a range was claimed"
    said = re.search(r"^Precise time abandoned: (the server's replies disagree by up to \d+ ms|"
                     r"the Date of request \d+ contradicts the earlier replies); "
                     r"the one-request estimate is kept\.$", out, re.M)
    return None if said else "no line saying the replies disagree"


def check_precise(out, proxy=""):
    """The first read's lines, then one line per further request and the
    closing line: at most eight requests in all, each one that nginx logged,
    and the server's second narrowed down (loosely: the load on the machine
    can delay a request by several milliseconds)."""
    end = out.find("\nAdjusted Time: ")
    end = out.find("\n", end + 1) + 1 if end >= 0 else -1
    if end <= 0:
        return "no adjusted-time line"
    problem = check_live_date(out[:end], seconds_since=10, proxy=proxy)
    if problem:
        return problem
    lines = out[end:].splitlines()
    request = re.compile(r"Request (\d+): Date: \w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d GMT; "
                         r"midpoint at \d\d:\d\d:\d\d\.\d{3} by the estimate; range \d+\.\d ms$")
    numbers = [int(m.group(1)) for m in map(request.match, lines[:-1]) if m]
    if len(numbers) != len(lines) - 1 or numbers != list(range(2, len(lines) + 1)):
        return "the request lines are not numbered 2, 3, ... one a line"
    closing = re.fullmatch(r"Precise time: range (\d+\.\d) ms wide, (\d+) replies from 1 address agree\.",
                           lines[-1] if lines else "")
    if not closing or int(closing.group(2)) != len(lines):
        return "no closing line that counts the requests"
    if int(closing.group(2)) > 12 or float(closing.group(1)) > 100:
        return f"{closing.group(2)} requests, range {closing.group(1)} ms"
    with open(os.path.join(os.environ["NGINX_DIR"], "access.log")) as log:
        logged = len(log.readlines())
    if logged != len(lines):
        return f"nginx logged {logged} requests, the program counted {len(lines)}"
    return check_squid_log(len(lines)) if proxy else None


class Reader(threading.Thread):
    """Collects one output stream of the program as it comes."""

    def __init__(self, stream=None, fd=None):
        super().__init__(daemon=True)
        self.read = (lambda: stream.read1(65536)) if stream else (lambda: os.read(fd, 65536))
        self.data = b""
        self.lock = threading.Lock()
        self.start()

    def run(self):
        while True:
            try:
                chunk = self.read()
            except OSError:  # a terminal whose other end has closed
                chunk = b""
            if not chunk:
                return
            with self.lock:
                self.data += chunk

    def text(self):
        with self.lock:
            return self.data.decode("utf-8", "replace")


def clock_offset():
    return time.clock_gettime(time.CLOCK_REALTIME) - time.clock_gettime(time.CLOCK_MONOTONIC)


def start_standin(scenario, log, bind="127.0.0.1"):
    server = subprocess.Popen([sys.executable, STANDIN, "--port", "80", "--scenario", scenario,
                               "--bind", bind, "--log", log, "--max-seconds", "60"],
                              stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    if line.strip() != "PORT 80":
        server.kill()
        sys.exit(f"the stand-in server did not start: {line!r}")
    return server


def logged_requests(log, expected):
    """The requests the stand-in logged, once `expected` are in (or 5 s)."""
    def read():
        if not os.path.exists(log):
            return []
        with open(log, encoding="utf-8") as f:
            return [json.loads(line)["request"] for line in f]
    deadline = time.monotonic() + 5
    while len(read()) < expected and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)  # one connection too many would be logged by now
    return read()


def run_program(binary, args, lines, mode, reader_gone, env, failures):
    """Runs the program; returns (exit status, stdout, stderr)."""
    stdout = subprocess.PIPE
    if reader_gone:
        read_end, stdout = os.pipe()
        os.close(read_end)
    # A session of its own: no controlling terminal, so the front end
    # writes to standard error.
    proc = subprocess.Popen([binary] + args, stdin=subprocess.PIPE, stdout=stdout,
                            stderr=subprocess.PIPE, start_new_session=True,
                            env=dict(os.environ, **env))
    if reader_gone:
        os.close(stdout)
    out = Reader(proc.stdout if proc.stdout else open(os.devnull, "rb"))
    err = Reader(proc.stderr)
    for line in lines:
        proc.stdin.write((line + "\n").encode())
    proc.stdin.flush()
    if mode == "waits":
        deadline = time.monotonic() + 20
        while err.text().count(PROMPT) <= len(lines) and proc.poll() is None \
                and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(0.1)
        if proc.poll() is not None:
            failures.append(f"ended by itself (status {proc.returncode}) instead of waiting")
        elif err.text().count(PROMPT) <= len(lines):
            failures.append("never asked for a choice after the last input")
        proc.stdin.close()
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        failures.append("still running after 30 s" +
                        (" with its input open" if mode == "exits" else " after the end of input"))
        proc.kill()
        proc.wait()
    if mode == "exits":
        proc.stdin.close()
    out.join(5)
    err.join(5)
    return proc.returncode, out.text(), err.text()


def run_on_terminal(binary, args, lines, failures):
    """Runs the program with a terminal as its standard input and controlling
    terminal, types the lines; returns (exit status, stdout, stderr, what the
    terminal showed, with its CR LF line ends as LF)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([binary] + args, stdin=slave, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True,
                            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    out, err, term = Reader(proc.stdout), Reader(proc.stderr), Reader(fd=master)
    os.write(master, "".join(line + "\n" for line in lines).encode())
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        failures.append("still running after 30 s")
        proc.kill()
        proc.wait()
    for reader in (out, err, term):
        reader.join(5)
    os.close(master)
    return proc.returncode, out.text(), err.text(), term.text().replace("\r\n", "\n")


def in_order(text, parts):
    """The first of `parts` that is missing from `text` in that order, or None."""
    at = 0
    for part in parts:
        found = text.find(part, at)
        if found < 0:
            return part
        at = found + len(part)
    return None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--binary")
    p.add_argument("--case", choices=sorted(CASES))
    p.add_argument("--list", action="store_true")
    a = p.parse_args()
    if a.list:
        print("\n".join(CASES))
        return 0
    if not (a.binary and a.case):
        p.error("--binary and --case are needed")

    with open("/proc/self/uid_map") as f:
        if f.read().split()[2] == "4294967295":
            sys.exit("run_case.py: only inside tests/support/in_netns.sh (the clock must be safe)")
    server_kind, args, lines, mode, expected = CASES[a.case]
    if server_kind == "nginx" and "NGINX_DIR" not in os.environ:
        nginx = os.path.join(SUPPORT, "nginx_in_netns.sh")
        os.execv(nginx, [nginx, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    if expected.get("squid") and "SQUID_DIR" not in os.environ:
        squid = os.path.join(SUPPORT, "squid_in_netns.sh")
        env = dict(os.environ)
        if isinstance(expected["squid"], str):
            env["SQUID_CREDENTIALS"] = expected["squid"]
        os.execve(squid, [squid, sys.executable, os.path.abspath(__file__)] + sys.argv[1:], env)

    failures = []
    log = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"quorvel_e2e_{os.getpid()}.log")
    server = start_standin(server_kind, log) if server_kind not in (None, "nginx") else None
    addresses = expected.get("addresses", {})
    if addresses:
        hosts = log + ".hosts"
        with open(hosts, "w", encoding="ascii") as f:
            f.write("".join(f"{a} www.baidu.com\n" for a in ["127.0.0.1"] + list(addresses)))
        subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)
    others = [start_standin(kind, log, bind) for bind, kind in addresses.items() if kind]
    offset = clock_offset()
    try:
        if mode == "terminal":
            status, out, err, term = run_on_terminal(a.binary, args, lines, failures)
        else:
            status, out, err = run_program(a.binary, args, lines, mode,
                                           expected.get("stdout_reader_gone", False),
                                           expected.get("env", {}), failures)
            term = ""
        connections = expected.get("connections", 0)
        if isinstance(connections, range):  # as many as the replies took
            connections = connections[0]
        requests = logged_requests(log, connections) if server else []
    finally:
        for running in [server] + others if server else others:
            running.kill()
            running.wait()
        for left in (log, log + ".hosts"):
            if os.path.exists(left):
                os.remove(left)

    want_status = expected.get("status", 0)
    if status != want_status:
        failures.append(f"exit status {status}, expected {want_status}")
    if "stdout" in expected:
        want = expected["stdout"].replace(FETCH, standin_fetch_output())
        if out != want:
            failures.append(f"standard output differs:\n  expected {want!r}\n  got      {out!r}")
    if "stderr" in expected and err != expected["stderr"]:
        failures.append(f"standard error differs:\n  expected {expected['stderr']!r}\n"
                        f"  got      {err!r}")
    missing = in_order(err, expected.get("stderr_in_order", []))
    if missing is not None:
        failures.append(f"standard error lacks {missing!r} (in order) in:\n{err}")
    missing = in_order(term, expected.get("terminal_in_order", []))
    if missing is not None:
        failures.append(f"the terminal lacks {missing!r} (in order) in:\n{term}")
    if "check" in expected:
        problem = expected["check"](out)
        if problem:
            failures.append(f"{problem}; standard output was:\n{out}")
    allowed = expected.get("connections", 0)
    if server and len(requests) not in (allowed if isinstance(allowed, range) else [allowed]):
        failures.append(f"{len(requests)} connections, expected {expected.get('connections', 0)}")
    if any(r != REQUEST for r in requests):
        failures.append(f"requests differ from {REQUEST!r}: {requests!r}")
    if abs(clock_offset() - offset) > 2:
        failures.append("the clock moved")

    for failure in failures:
        print(f"FAIL {a.case}: {failure}")
    if not failures:
        print(f"pass {a.case}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
