#!/usr/bin/env python3
"""A virtual MSR206/MSR605-family magnetic stripe writer on a Linux pseudo-terminal.

It serves the writer's serial command protocol on a pty, points a stable symlink
at the pty's slave (map a Wine COM port to that link), and behaves per card as
a script file says: cleanly, or with the faults of real lines and real writers.
Everything it hears and says, and every card it writes, is recorded in files
that tests read.

    virtual_writer.py --link /tmp/com1 --dir /tmp/vw [--baud 9600]

Control folder (--dir):
  script     written by the tester, re-read whenever it changes. One card per line:
                 ACTION [STATUS] [OPTION...] [FAULT...] [xCOUNT]
             ACTION:
             issue         the card is swiped after delay ms (default 0): status 30
             status XX     the same, answering status byte XX (hex), e.g. status 31
             hold          the card waits until the file `swipe` appears or a reset
                           cancels it
             silent        the writer answers nothing at all
             garbage       every answer is replaced by bytes that are no answer
             unplug        delay ms after the write command the writer disappears
                           (its pty closes, as an unplugged USB-serial adapter);
                           a fresh pty takes its place for the next call
             absent        the link is removed: the mapped port's target is missing
             OPTION:
             delay=MS      when the card is swiped (issue, status; the check swipe
                           for a read too) or unplugged
             baud=N        the speed the writer listens at; traffic at another
                           speed (the slave's termios) is ignored. Default: --baud.
             single=R      a writer of one coercivity (Hi-Co): it refuses the Hi-Co
                           and Lo-Co selections with 1B R (R: 34 or 41) or, with
                           single=silent, by not answering; its firmware is REVH1.00
             firmware=TEXT what 1B 76 answers after its 1B (default REVU1.00, a
                           Hi/Lo-Co writer; the fourth letter tells the model)
             chaos=SEED    each exchange of the card gets a random fault (below) with
                           the chance rate=PERCENT (default 20), drawn from a
                           generator seeded with SEED; noise bytes are drawn from
                           outside 1B and 30-3F. Never instead@write: a status the
                           line destroys is settled by reading the card back.
                           At the coercivity selection it may also draw
                           single@coercivity=R: from there on the card meets a
                           writer of one coercivity, as single=R.
             bad=XX[,XX…]  the card's first swipes fail with these statuses (39 a bad
                           swipe, 31 a write error; the card keeps its tracks), and
                           the write that follows them gets the line's own status
             blank         the card in hand starts blank (three empty tracks), not
                           as BLANK_CARD
             sentinels     an ISO read returns each track between its sentinels
                           (% … ? on track 1, ; … ? on tracks 2 and 3)
             refuseread=R  the writer refuses the ISO read with 1B R (34 or 41)
             echo          the line sends back every byte the host sends (a loopback
                           plug with silent, a half-duplex adapter otherwise)
             resetack      the writer answers the reset with 1B 30
             xCOUNT        the line stands for COUNT cards (default 1)
             FAULT, as NAME@EXCHANGE or NAME@EXCHANGE=ARG, once per card, at the
             first such exchange. EXCHANGE names a command by its reply: reset,
             test, coercivity (1B 78/79), getco (1B 64), bpi, bpc, zeros (1B 7A),
             getzeros (1B 6C), firmware (1B 76), write (the status after the swipe),
             read (the ISO read's answer after the swipe).
             lost1b@X      the reply's leading 1B is lost
             before@X=BB   a noise byte BB (hex, default 00) just before the reply
             after@X=BB    a noise byte just after the reply
             instead@X=BB  a noise byte instead of the reply
             garble@X=BB   the byte after the reply's 1B (a status) arrives as BB
             stray@X=BB    a stray byte 30 ms after the reply (after the reset itself)
             slow@X=MS     the reply comes MS ms late (default 300: a coercivity relay)
             deaf@reset=MS commands that arrive within MS ms (default 100) after the
                           reset are ignored
             waitnoise@write=BB[:MS]  a noise byte MS ms (default 50; 0: right
                           behind the block) into the wait for the swipe; the card
                           then comes no sooner than 100 ms after the noise
             powerloss@X=MS the power goes as command X arrives (for write: 50 ms into
                           the wait): the port stays open, nothing is heard or said,
                           the armed write and the settings are forgotten. Power
                           returns after MS ms, else when the next script loads.
             The first line governs until a write command arrives and takes it; the
             last line stays for every later card. Blank lines and # comments are
             skipped. No script, or an empty one: issue every card at once.
  swipe      written by the tester (its text: a status byte in hex, default 30): a
             card is swiped now. A waiting write (hold or not) is answered with that
             status; with none waiting, or without power, nothing is written. The
             file is removed once the swipe is done.
  loaded     the script text, copied here once it is in force (tests wait for it)
  bytes.log  one line per event: SECONDS TAB KIND TAB DETAIL, where KIND is rx
             (bytes from the host, hex), ignored (rx at the wrong speed), tx (bytes
             to the host, hex) or event (a note in words; an injected fault is
             "fault NAME@EXCHANGE[=ARG]")
  cards.log  one line per swiped card: NUMBER, STATUS (hex), COERCIVITY (H/L),
             TRACK-2 BPI (hex byte last set), BPC (three hex bytes last set), the
             card's three tracks before the write and after it (hex, "-" if empty),
             LEADING ZEROS (the two hex bytes last set). Settings never set since
             power-on show as "-".
  Loading a script starts both logs afresh and powers the writer on.

Each new card starts as the same used card, holding BLANK_CARD (or blank); a write
stores each non-empty track field and leaves the other tracks as they were. A
write that follows a failed swipe with bad= statuses left, or a read, is the same
card again, unless a communication test came between (a host starts each card
with one); any other write is a new card. An ISO read (1B 72) waits for a swipe
as a write does and answers the card in hand: 1B 73 1B 01 t1 1B 02 t2 1B 03 t3
3F 1C 1B 30 (bytes.log: "card read, track 2 HEX").
"""

import argparse
import heapq
import itertools
import os
import random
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
STRAY_AFTER = 0.03      # a stray byte follows its reply this much later
WAIT_FAULT_AT = 0.05    # noise or power loss this far into the wait for the swipe
WAIT_FAULT_SWIPE = 0.15  # and the card no sooner than this
DEFAULT_FIRMWARE, SINGLE_FIRMWARE = "REVU1.00", "REVH1.00"

# Command byte after 1B: the exchange's name and the command's length (None: the
# write block, up to 3F 1C). LEDs (81-85) have no reply.
COMMANDS = {0x61: ("reset", 2), 0x65: ("test", 2), 0x78: ("coercivity", 2), 0x79: ("coercivity", 2),
            0x64: ("getco", 2), 0x62: ("bpi", 3), 0x6F: ("bpc", 5), 0x7A: ("zeros", 4),
            0x6C: ("getzeros", 2), 0x76: ("firmware", 2), 0x77: ("write", None), 0x72: ("read", 2)}
COMMANDS.update({led: ("led", 2) for led in range(0x81, 0x86)})
REPLYING = {"test", "coercivity", "getco", "bpi", "bpc", "zeros", "getzeros", "firmware", "write", "read"}

# Which fault fits which exchange.
REPLY_FAULTS = ("lost1b", "before", "after", "instead", "garble", "stray", "slow", "powerloss")
FAULTS = {name: REPLYING for name in REPLY_FAULTS}
FAULTS.update({"stray": REPLYING | {"reset"}, "powerloss": REPLYING | {"reset"},
               "deaf": {"reset"}, "waitnoise": {"write"}})
NOISE = bytes(range(256))  # the whole byte range: a noise 1B or 30-3F is the hard case
NOISY = ("before", "after", "instead", "garble", "stray", "waitnoise")


def chaos_faults(exchange):
    """The faults a chaos line draws from at an exchange."""
    names = [name for name, where in FAULTS.items() if exchange in where]
    if exchange == "coercivity":
        names.append("single")
    return names


class Fault:
    def __init__(self, name, exchange, arg=None, at=WAIT_FAULT_AT):
        self.name, self.exchange, self.arg, self.at = name, exchange, arg, at

    def __str__(self):
        if self.arg is None:
            return f"{self.name}@{self.exchange}"
        if self.name == "waitnoise":
            return f"{self.name}@{self.exchange}={self.arg:02x}:{self.at * 1000:.0f}"
        if self.name in NOISY:
            return f"{self.name}@{self.exchange}={self.arg:02x}"
        return f"{self.name}@{self.exchange}={self.arg}"

    @staticmethod
    def parse(word):
        spec, _, arg = word.partition("=")
        name, _, exchange = spec.partition("@")
        if name not in FAULTS or exchange not in FAULTS[name]:
            raise ValueError(f"no fault {spec!r}")
        at = WAIT_FAULT_AT
        if name == "waitnoise" and ":" in arg:
            arg, _, ms = arg.partition(":")
            at = int(ms) / 1000
        if name in NOISY:
            value = int(arg, 16) if arg else 0
            if not 0 <= value <= 0xFF:
                raise ValueError(f"{word!r}: the noise is one byte")
        elif name == "lost1b":
            if arg:
                raise ValueError(f"{word!r} takes no value")
            value = None
        else:
            value = int(arg) if arg else {"slow": 300, "deaf": 100, "powerloss": None}[name]
        return Fault(name, exchange, value, at)

    @staticmethod
    def draw(rng, exchange):
        name = rng.choice(chaos_faults(exchange))
        if name == "lost1b":
            arg = None
        elif name == "slow":
            arg = rng.randint(100, 500)
        elif name == "deaf":
            arg = 100
        elif name == "powerloss":
            arg = rng.randint(200, 1500)
        elif name == "single":
            arg = rng.choice(("34", "41", "silent"))
        elif name == "waitnoise":
            return Fault(name, exchange, rng.choice(NOISE), rng.randrange(151) / 1000)
        else:
            arg = rng.choice(NOISE)
        return Fault(name, exchange, arg)


class Entry:
    """One script line: what the writer does for one card."""

    def __init__(self, action="issue", status=0x30, delay=0.0, baud=None, count=1):
        self.action, self.status, self.delay, self.baud, self.count = action, status, delay, baud, count
        self.faults, self.single, self.firmware = [], None, None
        self.rng, self.rate = None, 0.2
        self.bad, self.blank, self.sentinels, self.refuse_read = [], False, False, None
        self.echo = self.reset_ack = False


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
            try:
                if word.startswith("delay="):
                    entry.delay = int(word[6:]) / 1000
                elif word.startswith("baud="):
                    entry.baud = int(word[5:])
                elif word.startswith("single="):
                    entry.single = word[7:]
                    if entry.single not in ("34", "41", "silent"):
                        raise ValueError("single= takes 34, 41 or silent")
                elif word.startswith("firmware="):
                    entry.firmware = word[9:]
                elif word.startswith("chaos="):
                    entry.rng = random.Random(int(word[6:]))
                elif word.startswith("rate="):
                    entry.rate = int(word[5:]) / 100
                elif word.startswith("bad="):
                    entry.bad = [int(b, 16) for b in word[4:].split(",")]
                    if not all(0 <= b <= 0xFF for b in entry.bad):
                        raise ValueError("bad= takes status bytes")
                elif word.startswith("refuseread="):
                    if word[11:] not in ("34", "41"):
                        raise ValueError("refuseread= takes 34 or 41")
                    entry.refuse_read = int(word[11:], 16)
                elif word in ("blank", "sentinels", "echo", "resetack"):
                    attribute = {"blank": "blank", "sentinels": "sentinels", "echo": "echo", "resetack": "reset_ack"}
                    setattr(entry, attribute[word], True)
                elif word.startswith("x") and word[1:].isdigit() and int(word[1:]) > 0:
                    entry.count = int(word[1:])
                elif "@" in word:
                    entry.faults.append(Fault.parse(word))
                else:
                    raise ValueError("not an option or fault")
            except ValueError as error:
                raise ValueError(f"script line {number}: cannot read {word!r}: {error}") from None
        entries.append(entry)
    return entries or [Entry(baud=default_baud)]


def split_command(buf):
    """The exchange name, the bytes and the rest of one command at the start of buf;
    ("stray", bytes up to the next 1B, rest) for bytes that start no command; None
    while the command is incomplete. Unknown commands are two bytes long."""
    if buf[0] != ESC:
        end = buf.find(bytes([ESC]))
        end = len(buf) if end < 0 else end
        return "stray", buf[:end], buf[end:]
    if len(buf) < 2:
        return None
    name, length = COMMANDS.get(buf[1], ("unknown", 2))
    if length is None:
        end = buf.find(b"\x3f\x1c")
        if end < 0:
            return None
        length = end + 2
    if len(buf) < length:
        return None
    return name, buf[:length], buf[length:]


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


class Pending:
    """A write (fields: the tracks to write) or a read (fields None) waiting for its card."""

    def __init__(self, entry, fields, due, fault, status=0x30):
        self.entry, self.fields, self.due, self.fault, self.status = entry, fields, due, fault, status


class VirtualWriter:
    def __init__(self, link, folder, baud):
        self.link, self.folder, self.default_baud = link, folder, baud
        self.start = time.monotonic()
        self.master = self.slave = None
        self.script_signature = None
        self.entries = [Entry(baud=baud)]
        self.buffer = b""
        self.pending = None  # the write waiting for its card
        self.unplug_at = None
        self.timers, self.timer_order = [], itertools.count()  # (due, order, action)
        self.powered, self.deaf_until = True, 0.0
        self.used, self.chaos_single = set(), None  # this card's faults so far
        self.card_entry, self.card, self.statuses, self.again = None, BLANK_CARD, [], False
        self.last_fields = None
        self.power_on_settings()
        self.cards = 0
        self.bytes_log = self.cards_log = None
        self.open_logs()
        self.plug_in()

    def power_on_settings(self):
        self.coercivity, self.bpi, self.bpc, self.zeros = "H", None, None, None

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
        self.used, self.chaos_single = set(), None
        self.card_entry, self.card, self.statuses, self.again = None, BLANK_CARD, [], False
        self.last_fields = None
        self.open_logs()
        self.record("event", "script loaded")
        if not self.powered:
            self.power_on()
        self.update_link()
        self.write_atomically("loaded", text)

    def check_swipe_file(self):
        try:
            with open(self.path("swipe")) as f:
                text = f.read().strip()
        except FileNotFoundError:
            return
        if not self.powered:
            self.record("event", "swipe: the writer has no power")
        elif self.pending:
            self.swipe(int(text, 16) if text else None)
        else:
            self.record("event", "swipe: no write waiting")
        os.remove(self.path("swipe"))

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
        self.buffer, self.timers = b"", []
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
        if not self.powered:
            return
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

    def later(self, seconds, action):
        heapq.heappush(self.timers, (time.monotonic() + seconds, next(self.timer_order), action))

    # --- power -------------------------------------------------------------------

    def power_off(self, back_after_ms):
        self.record("event", "power lost")
        self.powered, self.pending, self.unplug_at = False, None, None
        self.buffer, self.deaf_until = b"", 0.0
        self.power_on_settings()
        if back_after_ms is not None:
            self.later(back_after_ms / 1000, self.power_on)

    def power_on(self):
        if not self.powered:
            self.powered = True
            self.record("event", "power on")

    # --- faults ------------------------------------------------------------------

    def fault_for(self, entry, exchange, scripted=True):
        """This card's fault at the exchange, logged, or None. scripted: whether the
        line's own faults may still come (not on the same card's write again)."""
        for index, fault in enumerate(entry.faults if scripted else []):
            if fault.exchange == exchange and (id(entry), index) not in self.used:
                self.used.add((id(entry), index))
                break
        else:
            if entry.rng is None or entry.rng.random() >= entry.rate:
                return None
            fault = Fault.draw(entry.rng, exchange)
        self.record("event", f"fault {fault}")
        return fault

    def answer(self, data, fault):
        """Sends a reply as the fault (None: a clean line) delivers it."""
        name = fault.name if fault else None
        if name == "lost1b":
            self.send(data[1:])
        elif name == "before":
            self.send(bytes([fault.arg]) + data)
        elif name == "after":
            self.send(data + bytes([fault.arg]))
        elif name == "instead":
            self.send(bytes([fault.arg]))
        elif name == "garble":
            self.send(data[:1] + bytes([fault.arg]) + data[2:])
        elif name == "stray":
            self.send(data)
            self.later(STRAY_AFTER, lambda: self.send(bytes([fault.arg])))
        elif name == "slow":
            self.later(fault.arg / 1000, lambda: self.send(data))
        else:
            self.send(data)

    def single(self, entry):
        return entry.single or self.chaos_single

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
        split = split_command(self.buffer)
        if split is None:
            return False
        name, command, self.buffer = split
        if name == "stray":
            self.record("event", f"stray bytes {command.hex()}")
            return True
        if time.monotonic() < self.deaf_until:
            self.record("event", f"deaf after the reset: {command.hex()} ignored")
            return True
        if name == "unknown":
            self.record("event", f"unknown command {command.hex()}")
            return True
        if name == "write":
            self.start_write(command)
            return True
        entry = self.entries[0] if name != "read" or not self.card_entry else self.card_entry
        fault = self.fault_for(entry, name) if name != "led" else None
        if fault and fault.name == "powerloss":
            self.power_off(fault.arg)
            return True
        if name == "read":
            self.start_read(entry, fault)
            return True
        if name == "reset":  # no answer
            if entry.reset_ack:
                self.send(b"\x1b\x30")
            if self.pending:
                self.record("event", "reset cancels the waiting card")
                self.pending = None
            self.unplug_at = None
            if fault and fault.name == "deaf":
                self.deaf_until = time.monotonic() + fault.arg / 1000
            elif fault:  # a stray byte after the reset
                self.later(STRAY_AFTER, lambda: self.send(bytes([fault.arg])))
            return True
        if name == "test":  # a host starts each card with it: a write after it is a new card,
            # and a writer of one coercivity drawn for a card that never got to its write
            # is gone with it
            self.again, self.statuses, self.chaos_single = False, [], None
        if name == "coercivity" and fault and fault.name == "single":
            self.chaos_single, fault = fault.arg, None
        reply = self.reply(name, command, entry)
        if reply is not None:
            self.answer(reply, fault)
        return True

    def reply(self, name, command, entry):
        """What the writer answers a command other than reset and write; None: nothing."""
        argument = command[2:]
        if name == "test":
            return b"\x1b\x79"
        if name == "coercivity":
            refusal = self.single(entry)
            if refusal:
                return None if refusal == "silent" else bytes([ESC, int(refusal, 16)])
            self.coercivity = "H" if command[1] == 0x78 else "L"
            return b"\x1b\x30"
        if name == "getco":
            return b"\x1b" + self.coercivity.encode()
        if name == "bpi":
            if argument[0] in (0x4B, 0xD2):
                self.bpi = argument[0]
                return b"\x1b\x30"
            if argument[0] in (0xA0, 0xA1, 0xC0, 0xC1):  # tracks 1 and 3: accepted, not kept
                return b"\x1b\x30"
            return b"\x1b\x41"
        if name == "bpc":
            if all(5 <= b <= 8 for b in argument):
                self.bpc = argument
                return b"\x1b\x30" + argument
            return b"\x1b\x41"
        if name == "zeros":
            self.zeros = argument
            return b"\x1b\x30"
        if name == "getzeros":
            return b"\x1b" + (self.zeros or b"\x3d\x16")
        if name == "firmware":
            text = entry.firmware or (SINGLE_FIRMWARE if self.single(entry) else DEFAULT_FIRMWARE)
            return b"\x1b" + text.encode("ascii")
        return None  # LEDs

    def start_write(self, block):
        again = self.again and self.card_entry is not None
        if again:  # the same card again, after a failed swipe or a read
            entry = self.card_entry
        else:
            entry = self.card_entry = self.take_entry()
            self.card = ((b"", b"", b"") if entry.blank else BLANK_CARD)
            self.statuses = entry.bad + [entry.status]
        status = self.statuses.pop(0) if self.statuses else entry.status
        self.again = bool(self.statuses)
        fault = self.fault_for(entry, "write", scripted=not again)
        # The write ends this card's exchanges: the next ones draw on the next card.
        self.used, self.chaos_single = set(), None
        fields = self.last_fields = parse_write_block(block)
        if fields is None:
            self.record("event", "malformed write block")
            self.send(b"\x1b\x32")
            return
        for number, field in enumerate(fields):
            if any(b not in TRACK_CHARS[number] for b in field):
                self.record("event", f"track {number + 1} data outside its character set")
                self.send(b"\x1b\x32")
                return
        now = time.monotonic()
        if entry.action == "unplug":
            self.record("event", "waiting for a card; will be unplugged")
            self.unplug_at = now + entry.delay
            return
        due = None if entry.action == "hold" else now + entry.delay
        if fault and fault.name in ("waitnoise", "powerloss"):
            due = due and max(due, now + WAIT_FAULT_SWIPE)
        if fault and fault.name == "waitnoise":
            due = due and max(due, now + fault.at + WAIT_FAULT_SWIPE - WAIT_FAULT_AT)
        self.pending = pending = Pending(entry, fields, due, fault, status)
        self.record("event", "holding the card" if due is None else "waiting for a card")
        if fault and fault.name == "waitnoise":
            self.later(fault.at, lambda: self.pending is pending and self.send(bytes([fault.arg])))
        elif fault and fault.name == "powerloss":
            self.later(WAIT_FAULT_AT, lambda: self.pending is pending and self.power_off(fault.arg))

    def start_read(self, entry, fault):
        if entry.refuse_read is not None:
            self.answer(bytes([ESC, entry.refuse_read]), fault)
            return
        if self.card_entry is None:  # no write yet: the card as the line has it come
            self.card = (b"", b"", b"") if entry.blank else BLANK_CARD
        # A write after the read is this card again, unless the card shows what was
        # last written to it (then the host is done with it).
        self.again = self.last_fields is None or self.last_fields[1] not in (b"", self.card[1])
        due = None if entry.action == "hold" else time.monotonic() + entry.delay
        self.pending = Pending(entry, None, due, fault)
        self.record("event", "holding the card to read" if due is None else "waiting for a card to read")

    def read_answer(self, entry):
        tracks = list(self.card)
        if entry.sentinels:
            tracks = [(start + t + b"?") if t else t for start, t in zip((b"%", b";", b";"), tracks)]
        return (b"\x1b\x73\x1b\x01" + tracks[0] + b"\x1b\x02" + tracks[1] + b"\x1b\x03" + tracks[2]
                + b"\x3f\x1c\x1b\x30")

    def swipe(self, status=None):
        """The card goes through the waiting write (status: the writer's, default the
        try's own) or read."""
        pending, self.pending = self.pending, None
        fault = pending.fault if pending.fault and pending.fault.name not in ("waitnoise", "powerloss") else None
        if pending.fields is None:
            self.record("event", f"card read, track 2 {hex_or_dash(self.card[1])}")
            self.answer(self.read_answer(pending.entry), fault)
            return
        status = pending.status if status is None else status
        self.cards += 1
        before = self.card
        self.card = tuple(new if new and status == 0x30 else old for old, new in zip(before, pending.fields))
        self.cards_log.write("\t".join(
            [str(self.cards), f"{status:02x}", self.coercivity,
             f"{self.bpi:02x}" if self.bpi is not None else "-", hex_or_dash(self.bpc)]
            + [hex_or_dash(t) for t in before] + [hex_or_dash(t) for t in self.card]
            + [hex_or_dash(self.zeros)]) + "\n")
        self.record("event", f"card {self.cards} swiped")
        self.answer(bytes([ESC, status]), fault)

    # --- the loop ----------------------------------------------------------------

    def step(self):
        wait = TICK
        if self.timers:
            wait = max(0.0, min(wait, self.timers[0][0] - time.monotonic()))
        readable, _, _ = select.select([self.master], [], [], wait)
        if readable:
            try:
                data = os.read(self.master, 4096)
            except (BlockingIOError, OSError):
                data = b""
            if data:
                if not self.speed_matches(self.entries[0]):
                    self.record("ignored", data.hex())
                else:
                    self.record("rx", data.hex())
                    if self.entries[0].echo:
                        self.record("tx", data.hex())
                        os.write(self.master, data)
                    if self.powered:
                        self.buffer += data
                        while self.buffer and self.handle_command():
                            pass
        now = time.monotonic()
        while self.timers and self.timers[0][0] <= now:
            heapq.heappop(self.timers)[2]()
        self.check_script()
        self.check_swipe_file()
        if self.unplug_at is not None and now >= self.unplug_at:
            self.unplug()
        if self.pending and self.pending.due is not None and now >= self.pending.due:
            self.swipe()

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
