#!/usr/bin/env python3
"""A virtual MSR206/MSR605-family magnetic stripe writer on a Linux pseudo-terminal.

It serves the writer's serial command protocol on a pty, points a stable symlink
at the pty's slave (map a Wine COM port to that link), and behaves per card as
a script file says. Everything it hears and says, and every card it writes, is
recorded in files that tests read.

    virtual_writer.py --link /tmp/com1 --dir /tmp/vw [--baud 9600]

Control folder (--dir):
  script     written by the tester, re-read whenever it changes. One card per line:
                 ACTION [STATUS] [delay=MS] [baud=N] [xCOUNT]
             issue         the card is swiped after delay ms (default 0): status 30
             status XX     the same, answering status byte XX (hex), e.g. status 31
             hold          the card waits until the file `swipe` appears (its text:
                           a status byte in hex, default 30) or a reset cancels it
             silent        the writer answers nothing at all
             garbage       every answer is replaced by bytes that are no answer
             unplug        delay ms after the write command the writer disappears
                           (its pty closes, as an unplugged USB-serial adapter);
                           a fresh pty takes its place for the next call
             absent        the link is removed: the mapped port's target is missing
             baud=N        the speed the writer listens at; traffic at another
                           speed (the slave's termios) is ignored. Default: --baud.
             xCOUNT        the line stands for COUNT cards (default 1)
             The first line governs until a write command arrives and takes it; the
             last line stays for every later card. Blank lines and # comments are
             skipped. No script, or an empty one: issue every card at once.
  loaded     the script text, copied here once it is in force (tests wait for it)
  bytes.log  one line per event: SECONDS TAB KIND TAB DETAIL, where KIND is rx
             (bytes from the host, hex), ignored (rx at the wrong speed), tx (bytes
             to the host, hex) or event (a note in words)
  cards.log  one line per swiped card: NUMBER, STATUS (hex), COERCIVITY (H/L),
             TRACK-2 BPI (hex byte last set), BPC (three hex bytes last set), the
             card's three tracks before the write and after it (hex, "-" if empty)
  Loading a script starts both logs afresh.

Each swiped card starts as the same used card, holding BLANK_CARD; a write stores
each non-empty track field and leaves the other tracks as they were.
"""

import argparse
import os
import select
import sys
import termios
import time
import tty

ESC = 0x1B
BLANK_CARD = (b"OLD TRACK ONE", b"1111", b"3333")
GARBAGE = bytes([0xF8, 0x80, 0x7E])
TRACK_CHARS = (  # what each track's character set can carry, sentinels excluded
    set(range(0x20, 0x60)) - {0x3F},
    set(range(0x30, 0x40)) - {0x3B, 0x3F},
    set(range(0x30, 0x40)) - {0x3B, 0x3F},
)
TICK = 0.01


class Entry:
    """One script line: what the writer does for one card."""

    def __init__(self, action="issue", status=0x30, delay=0.0, baud=None, count=1):
        self.action, self.status, self.delay, self.baud, self.count = action, status, delay, baud, count


def parse_script(text, default_baud):
    entries = []
    for number, raw in enumerate(text.splitlines(), 1):
        words = raw.split("#", 1)[0].split()
        if not words:
            continue
        entry = Entry(baud=default_baud)
        entry.action = words.pop(0)
        if entry.action not in ("issue", "status", "hold", "silent", "garbage", "unplug", "absent"):
            raise ValueError(f"script line {number}: unknown action {entry.action!r}")
        if entry.action == "status":
            if not words:
                raise ValueError(f"script line {number}: status needs a byte")
            entry.status = int(words.pop(0), 16)
            if not 0 <= entry.status <= 0xFF:
                raise ValueError(f"script line {number}: status is one byte")
        for word in words:
            if word.startswith("delay="):
                entry.delay = int(word[6:]) / 1000
            elif word.startswith("baud="):
                entry.baud = int(word[5:])
            elif word.startswith("x") and word[1:].isdigit() and int(word[1:]) > 0:
                entry.count = int(word[1:])
            else:
                raise ValueError(f"script line {number}: cannot read {word!r}")
        entries.append(entry)
    return entries or [Entry(baud=default_baud)]


def parse_write_block(block):
    """The three track fields of `1B 77 1B 73 1B 01 t1 1B 02 t2 1B 03 t3 3F 1C`, or None."""
    head, tail = b"\x1b\x77\x1b\x73\x1b\x01", b"\x3f\x1c"
    if not block.startswith(head) or not block.endswith(tail):
        return None
    body = block[len(head):-len(tail)]
    one, sep, rest = body.partition(b"\x1b\x02")
    if not sep:
        return None
    two, sep, three = rest.partition(b"\x1b\x03")
    if not sep:
        return None
    fields = (one, two, three)
    if any(ESC in f for f in fields):
        return None
    return fields


def hex_or_dash(data):
    return data.hex() if data else "-"


class VirtualWriter:
    def __init__(self, link, folder, baud):
        self.link, self.folder, self.default_baud = link, folder, baud
        self.start = time.monotonic()
        self.master = self.slave = None
        self.script_signature = None
        self.entries = [Entry(baud=baud)]
        self.buffer = b""
        self.pending = None  # (entry, fields, due time or None) of a card being waited for
        self.unplug_at = None
        self.coercivity, self.bpi, self.bpc = "H", None, None
        self.cards = 0
        self.bytes_log = self.cards_log = None
        self.open_logs()
        self.plug_in()

    # --- files -------------------------------------------------------------------

    def path(self, name):
        return os.path.join(self.folder, name)

    def open_logs(self):
        for f in (self.bytes_log, self.cards_log):
            if f:
                f.close()
        self.bytes_log = open(self.path("bytes.log"), "w", buffering=1)
        self.cards_log = open(self.path("cards.log"), "w", buffering=1)

    def record(self, kind, detail):
        self.bytes_log.write(f"{time.monotonic() - self.start:.6f}\t{kind}\t{detail}\n")

    def write_atomically(self, name, text):
        temporary = self.path(name + ".tmp")
        with open(temporary, "w") as f:
            f.write(text)
        os.replace(temporary, self.path(name))

    def check_script(self):
        try:
            st = os.stat(self.path("script"))
        except FileNotFoundError:
            return
        signature = (st.st_ino, st.st_mtime_ns, st.st_size)
        if signature == self.script_signature:
            return
        self.script_signature = signature
        with open(self.path("script")) as f:
            text = f.read()
        try:
            entries = parse_script(text, self.default_baud)
        except ValueError as error:
            print(f"virtual writer: {error}", file=sys.stderr)
            self.record("event", f"bad script: {error}")
            return
        self.entries = entries
        self.open_logs()
        self.record("event", "script loaded")
        self.update_link()
        self.write_atomically("loaded", text)

    def take_swipe_file(self):
        try:
            with open(self.path("swipe")) as f:
                text = f.read().strip()
            os.remove(self.path("swipe"))
        except FileNotFoundError:
            return None
        return int(text, 16) if text else 0x30

    # --- the port ----------------------------------------------------------------

    def plug_in(self):
        self.master, self.slave = os.openpty()
        # Holding the slave open keeps its settings between the host's calls and
        # spares the master the hang-ups of each close. Raw, so nothing echoes;
        # the speed stays the pty's default until the host sets one.
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.record("event", f"plugged in at {os.ttyname(self.slave)}")
        self.update_link()

    def unplug(self):
        os.close(self.master)
        os.close(self.slave)
        self.record("event", "unplugged")
        self.pending = self.unplug_at = None
        self.buffer = b""
        self.plug_in()

    def update_link(self):
        if self.entries[0].action == "absent":
            if os.path.lexists(self.link):
                os.remove(self.link)
            return
        temporary = self.link + ".tmp"
        if os.path.lexists(temporary):
            os.remove(temporary)
        os.symlink(os.ttyname(self.slave), temporary)
        os.replace(temporary, self.link)

    def speed_matches(self, entry):
        wanted = getattr(termios, f"B{entry.baud}", None)
        attributes = termios.tcgetattr(self.master)  # the slave's settings
        return wanted is not None and attributes[4] == wanted and attributes[5] == wanted

    def send(self, data):
        entry = self.entries[0]
        if entry.action == "silent":
            return
        if entry.action == "garbage":
            data = GARBAGE
        # Logged first: whoever has received the bytes finds them in the log.
        self.record("tx", data.hex())
        try:
            os.write(self.master, data)
        except OSError as error:
            self.record("event", f"cannot send: {error}")

    # --- the protocol ------------------------------------------------------------

    def take_entry(self):
        entry = self.entries[0]
        if len(self.entries) > 1:
            entry.count -= 1
            if entry.count == 0:
                self.entries.pop(0)
                self.update_link()
        return entry

    def handle_command(self):
        """Takes one whole command off the buffer and answers it; False if incomplete."""
        buf = self.buffer
        if buf[0] != ESC:
            stray = buf.find(ESC)
            stray = len(buf) if stray < 0 else stray
            self.record("event", f"stray bytes {buf[:stray].hex()}")
            self.buffer = buf[stray:]
            return True
        if len(buf) < 2:
            return False
        command = buf[1]
        if command == 0x61:  # reset: no answer
            self.buffer = buf[2:]
            if self.pending:
                self.record("event", "reset cancels the waiting card")
                self.pending = None
            self.unplug_at = None
        elif command == 0x65:  # communication test
            self.buffer = buf[2:]
            self.send(b"\x1b\x79")
        elif command in (0x78, 0x79):  # Hi-Co / Lo-Co
            self.buffer = buf[2:]
            self.coercivity = "H" if command == 0x78 else "L"
            self.send(b"\x1b\x30")
        elif command == 0x64:  # get coercivity
            self.buffer = buf[2:]
            self.send(b"\x1b" + self.coercivity.encode())
        elif command == 0x62:  # bits per inch
            if len(buf) < 3:
                return False
            self.buffer = buf[3:]
            if buf[2] in (0x4B, 0xD2):
                self.bpi = buf[2]
                self.send(b"\x1b\x30")
            elif buf[2] in (0xA0, 0xA1, 0xC0, 0xC1):  # tracks 1 and 3: accepted, not kept
                self.send(b"\x1b\x30")
            else:
                self.send(b"\x1b\x41")
        elif command == 0x6F:  # bits per character
            if len(buf) < 5:
                return False
            self.buffer = buf[5:]
            values = buf[2:5]
            if all(5 <= b <= 8 for b in values):
                self.bpc = values
                self.send(b"\x1b\x30" + values)
            else:
                self.send(b"\x1b\x41")
        elif command == 0x77:  # ISO write: the block ends with 3F 1C
            end = buf.find(b"\x3f\x1c")
            if end < 0:
                return False
            block, self.buffer = buf[: end + 2], buf[end + 2:]
            self.start_write(block)
        else:
            self.buffer = buf[2:]
            self.record("event", f"unknown command {buf[:2].hex()}")
        return True

    def start_write(self, block):
        entry = self.take_entry()
        fields = parse_write_block(block)
        if fields is None:
            self.record("event", "malformed write block")
            self.send(b"\x1b\x32")
            return
        for number, field in enumerate(fields):
            if any(b not in TRACK_CHARS[number] for b in field):
                self.record("event", f"track {number + 1} data outside its character set")
                self.send(b"\x1b\x32")
                return
        if entry.action == "unplug":
            self.record("event", "waiting for a card; will be unplugged")
            self.unplug_at = time.monotonic() + entry.delay
        elif entry.action == "hold":
            self.record("event", "holding the card")
            self.pending = (entry, fields, None)
        else:
            self.record("event", "waiting for a card")
            self.pending = (entry, fields, time.monotonic() + entry.delay)

    def swipe(self, status):
        entry, fields, _ = self.pending
        self.pending = None
        self.cards += 1
        after = tuple(new if new and status == 0x30 else old for old, new in zip(BLANK_CARD, fields))
        self.cards_log.write("\t".join(
            [str(self.cards), f"{status:02x}", self.coercivity,
             f"{self.bpi:02x}" if self.bpi is not None else "-", hex_or_dash(self.bpc)]
            + [hex_or_dash(t) for t in BLANK_CARD] + [hex_or_dash(t) for t in after]) + "\n")
        self.record("event", f"card {self.cards} swiped")
        self.send(bytes([ESC, status]))

    # --- the loop ----------------------------------------------------------------

    def step(self):
        readable, _, _ = select.select([self.master], [], [], TICK)
        if readable:
            try:
                data = os.read(self.master, 4096)
            except (BlockingIOError, OSError):
                data = b""
            if data:
                if self.speed_matches(self.entries[0]):
                    self.record("rx", data.hex())
                    self.buffer += data
                    while self.buffer and self.handle_command():
                        pass
                else:
                    self.record("ignored", data.hex())
        self.check_script()
        now = time.monotonic()
        if self.unplug_at is not None and now >= self.unplug_at:
            self.unplug()
        if self.pending:
            due = self.pending[2]
            if due is None:
                status = self.take_swipe_file()
                if status is not None:
                    self.swipe(status)
            elif now >= due:
                self.swipe(self.pending[0].status)

    def run(self):
        self.write_atomically("ready", str(os.getpid()))
        while True:
            self.step()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--link", required=True, help="symlink to point at the pty (map the COM port to it)")
    parser.add_argument("--dir", required=True, help="control folder: script in; loaded, bytes.log, cards.log out")
    parser.add_argument("--baud", type=int, default=9600, help="the writer's speed (default 9600)")
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    for stale in ("loaded", "ready", "swipe"):
        if os.path.exists(os.path.join(args.dir, stale)):
            os.remove(os.path.join(args.dir, stale))
    writer = VirtualWriter(os.path.abspath(args.link), args.dir, args.baud)
    try:
        writer.run()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
