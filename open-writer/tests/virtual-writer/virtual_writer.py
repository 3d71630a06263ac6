#!/usr/bin/env python3
"""A virtual MSR206/MSR605-family magnetic stripe writer on a Linux pseudo-terminal.

It serves the writer's serial command protocol on a pty, points a stable symlink
at the pty's slave (map a Wine COM port to that link), and behaves per card as
a script file says: cleanly, or with the faults of real lines and real writers.
Everything it hears and says, and every card it writes, is recorded in files
that tests read. What it says goes out first in, first out, as on a serial
line: a reply that is late holds back every reply after it.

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
                           (its pty closes, as an MSR605 powered by its USB cable
                           pulled out: the armed write is gone with it); a fresh pty
                           takes its place for the next call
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
                           Hi/Lo-Co writer's; real units also say REVH7.31, REVT3.12)
             chaos=SEED    each exchange of the card gets a random fault (below) with
                           the chance rate=PERCENT (default 20), drawn from a
                           generator seeded with SEED; noise bytes are drawn from
                           the whole byte range. Never cut, drop, die, contra,
                           readerror or a reply later than 500 ms unless hard.
                           At the coercivity selection it may also draw
                           single@coercivity=R: from there on the card meets a
                           writer of one coercivity, as single=R.
             hard          with chaos=: the draws take in every fault below, replies
                           after the host's timeouts (slow up to 2.5 s), and noise
                           of two bytes far apart in a wait (a 1B, then a status byte
                           up to 1.5 s later); half the draws are of these, and the
                           write and read get twice the rate
             bad=XX[,XX…]  the card's first swipes fail with these statuses (39 a bad
                           swipe, 31 a write error; the card keeps its tracks), and
                           the write that follows them gets the line's own status
             blank         the card in hand starts blank (three empty tracks), not
                           as BLANK_CARD
             tracks=H1/H2/H3  the card in hand starts holding these tracks (each hex
                           bytes of its track's character set, sentinels excluded;
                           - empty, * a track the writer cannot read), not as
                           BLANK_CARD: a line per card makes a stack of different
                           cards to read
             same          the card in hand is the card before it, as it left the
                           writer: the operator swipes the same card again (a card
                           written, then read back by a host that sets the track
                           format before each read)
             emptyfields   an ISO read answers in the manuals' layout instead of
                           the real writers' (below): a blank or unreadable track
                           as an empty field, data without sentinels, and 1B 30
                           at the end of a read of blank tracks
             sentinels     the data comes between its sentinels (without emptyfields,
                           as it does anyway)
             nosentinels   the data comes without its sentinels, in either layout
             cleanread     a read of a card with a blank track ends in 1B 30 (the
                           markers still in the block); an unreadable track still
                           ends it in an error status
             refuseread=R  the writer refuses the ISO read with 1B R (34 or 41)
             blankerror=SS a read of a card with a blank or unreadable track ends
                           in 1B SS (31-3F) instead of 1B 31 (with emptyfields:
                           instead of 1B 30), the tracks still in the block
             readblock=HEX the ISO read is answered, after the swipe, with exactly
                           these bytes instead of the card's block (a block no
                           card gives: track 2 in odd places, too long, bytes
                           track 2 cannot hold)
             echo          the line sends back every byte the host sends (a loopback
                           plug with silent, a half-duplex adapter otherwise)
             resetack[=MS[:timer]]  the writer answers every reset with 1B 30, at
                           once or MS ms later. In order: what it says after the
                           acknowledgement waits for it. With :timer the firmware
                           sends it on a timer of its own, after its answers to the
                           commands that came meanwhile (out of order: no host can
                           tell it from a write's status that comes then)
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
             cut@X=N       only the reply's first N bytes come (default 0: the whole
                           reply is lost); for write and read the card went through
             drop@X=I      the reply's byte I (from 0) is lost: for read, a digit or a
                           sentinel of track 2
             die@X=N       the reply's first N bytes come (default 0), then the link
                           dies: the pty closes, as a USB-serial adapter pulled out
                           between the PC and a writer on its own power, which keeps
                           its state (a write it waits for stays armed, and the card
                           swiped then is written unheard); a fresh pty takes the
                           link. die@X=command: the link dies as the command arrives
                           whole (for write: while the writer waits for the card).
                           die@reset: the link dies just before the reset, which
                           never reaches the writer.
             contra@write=SS[:after]  a whole status 1B SS (hex) right before the
                           writer's own (or right after it): two statuses back to
                           back that contradict each other
             readerror@read=SS  the read fails: the block comes with track 2 marked
                           unreadable (1B 2A; with emptyfields, empty) and ends in
                           1B SS (default 31), the card as it is
             deaf@reset=MS commands that arrive within MS ms (default 100) after the
                           reset are ignored
             waitnoise@X=BB[:MS][,BB:MS…]  noise bytes, each MS ms (default 50; 0:
                           right behind the command) into the wait for the swipe (X:
                           write or read); the card then comes no sooner than 100 ms
                           after the last of them
             powerloss@X=MS the power goes as command X arrives (for write: 50 ms into
                           the wait): the port stays open, nothing is heard or said,
                           the armed write and the settings are forgotten. Power
                           returns after MS ms, else when the next script loads.
             The first line governs until a card is taken (below) and takes it; the
             last line stays for every later card. Blank lines and # comments are
             skipped. No script, or an empty one: issue every card at once.
  swipe      written by the tester (its text: a status byte in hex, default 30): a
             card is swiped now. A waiting write (hold or not) is answered with that
             status; with none waiting, or without power, nothing is written. The
             file is removed once the swipe is done.
  loaded     the script text, copied here once it is in force (tests wait for it)
  bytes.log  one line per event: SECONDS TAB KIND TAB DETAIL, where KIND is rx
             (bytes from the host, hex), ignored (rx at the wrong speed), tx (bytes
             to the host, hex, as they go out) or event (a note in words; an
             injected fault is "fault NAME@EXCHANGE[=ARG]")
  cards.log  one line per swiped card: NUMBER, STATUS (hex), COERCIVITY (H/L),
             TRACK-2 BPI (hex byte last set), BPC (three hex bytes last set), the
             card's three tracks before the write and after it (hex, "-" if empty),
             LEADING ZEROS (the two hex bytes last set). Settings never set since
             power-on show as "-".
  Loading a script starts both logs afresh and powers the writer on.

The operator holds one card at a time: every write and read goes to the card in
hand. The next card is taken at the first write or read after the host sets the
track format (1B 62, which a host sends once for each card) or after a script
loads. Each new card starts as the same used card, holding BLANK_CARD (or as
blank, tracks= or same say); a write stores each non-empty track field and leaves
the other tracks as they were. An ISO read (1B 72) waits for a swipe as a write
does and answers the card in hand as the writers people have used do:
1B 73 1B 01 t1 1B 02 t2 1B 03 t3 3F 1C 1B SS, each track field its data between
its sentinels (% … ? on track 1, ; … ? on tracks 2 and 3), or the marker 1B 2B for
a blank track, 1B 2A for one the writer cannot read; SS is 30 when every track
holds data, else an error status, 31 (bytes.log: "card read, track 2 HEX").
"""

import argparse
import collections
import fcntl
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
UNREADABLE = None  # a track of the card that the writer cannot read
BLANK_MARKER, UNREADABLE_MARKER = b"\x1b\x2b", b"\x1b\x2a"
SENTINELS = (b"%", b";", b";")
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
SWIPE_AFTER_NOISE = 0.1  # and the card no sooner than this after the noise
DELIVERY_MOMENT, DELIVERY_LIMIT = 0.05, 1.0  # a dying link lets the host read what came before
DEFAULT_FIRMWARE, SINGLE_FIRMWARE = "REVU1.00", "REVH1.00"

# Command byte after 1B: the exchange's name and the command's length (None: the
# write block, up to 3F 1C). LEDs (81-85) have no reply.
COMMANDS = {0x61: ("reset", 2), 0x65: ("test", 2), 0x78: ("coercivity", 2), 0x79: ("coercivity", 2),
            0x64: ("getco", 2), 0x62: ("bpi", 3), 0x6F: ("bpc", 5), 0x7A: ("zeros", 4),
            0x6C: ("getzeros", 2), 0x76: ("firmware", 2), 0x77: ("write", None), 0x72: ("read", 2)}
COMMANDS.update({led: ("led", 2) for led in range(0x81, 0x86)})
REPLYING = {"test", "coercivity", "getco", "bpi", "bpc", "zeros", "getzeros", "firmware", "write", "read"}
# How long a clean reply is, for drawing a byte position in it (a read's is the card's).
REPLY_SIZE = {"test": 2, "coercivity": 2, "getco": 2, "bpi": 2, "bpc": 5, "zeros": 2, "getzeros": 3,
              "firmware": 9, "write": 2}

# Which fault fits which exchange: the chaos draws of every line, and those of a hard one.
REPLY_FAULTS = ("lost1b", "before", "after", "instead", "garble", "stray", "slow", "powerloss")
FAULTS = {name: REPLYING for name in REPLY_FAULTS}
FAULTS.update({"stray": REPLYING | {"reset"}, "powerloss": REPLYING | {"reset"},
               "deaf": {"reset"}, "waitnoise": {"write"}})
HARD_FAULTS = {"cut": REPLYING, "drop": REPLYING, "die": REPLYING | {"reset"}, "contra": {"write"},
               "readerror": {"read"}, "waitnoise": {"write", "read"}}
NOISE = bytes(range(256))  # the whole byte range: a noise 1B or 30-3F is the hard case
NOISY = ("before", "after", "instead", "garble", "stray")
SLOW_MS, LATE_MS = (100, 500), (1000, 2500)  # a slow reply; one after the host's timeouts (hard)


def fits(name, exchange, hard=True):
    return exchange in FAULTS.get(name, set()) or (hard and exchange in HARD_FAULTS.get(name, set()))


def chaos_faults(exchange, hard=False):
    """The faults a chaos line draws from at an exchange."""
    names = [name for name in FAULTS if exchange in FAULTS[name]]
    if exchange == "coercivity":
        names.append("single")
    if hard:
        names += [name for name in HARD_FAULTS if exchange in HARD_FAULTS[name] and name not in names]
    return names


def hard_faults(exchange):
    """What only a hard line draws at an exchange, and the noise it draws differently."""
    return [name for name in HARD_FAULTS if exchange in HARD_FAULTS[name]] + (["slow"] if exchange in REPLYING else [])


class Fault:
    """One fault at one exchange. arg: the noise byte (NOISY), the milliseconds
    (slow, deaf, powerloss: None is until the next script), the byte count or
    position (cut, drop), the bytes delivered or "command" (die), (status,
    after) (contra), the status (readerror), [(byte, seconds)…] (waitnoise),
    "34"/"41"/"silent" (single), None (lost1b)."""

    def __init__(self, name, exchange, arg=None):
        self.name, self.exchange, self.arg = name, exchange, arg

    def __str__(self):
        if self.arg is None:
            return f"{self.name}@{self.exchange}"
        if self.name == "waitnoise":
            text = ",".join(f"{byte:02x}:{at * 1000:.0f}" for byte, at in self.arg)
        elif self.name == "contra":
            text = f"{self.arg[0]:02x}" + (":after" if self.arg[1] else "")
        elif self.name in NOISY or self.name == "readerror":
            text = f"{self.arg:02x}"
        else:
            text = str(self.arg)
        return f"{self.name}@{self.exchange}={text}"

    @staticmethod
    def parse(word):
        spec, _, arg = word.partition("=")
        name, _, exchange = spec.partition("@")
        if not fits(name, exchange):
            raise ValueError(f"no fault {spec!r}")

        def byte(text, default, allowed=range(256)):
            value = int(text, 16) if text else default
            if value not in allowed:
                raise ValueError(f"{word!r}: {text!r} is not a byte here")
            return value

        if name in NOISY:
            value = byte(arg, 0)
        elif name == "lost1b":
            if arg:
                raise ValueError(f"{word!r} takes no value")
            value = None
        elif name == "waitnoise":
            value = []
            for item in (arg or "00").split(","):
                noise, _, ms = item.partition(":")
                value.append((byte(noise, 0), int(ms) / 1000 if ms else WAIT_FAULT_AT))
        elif name == "contra":
            status, _, where = arg.partition(":")
            if where not in ("", "after"):
                raise ValueError(f"{word!r}: before or :after")
            value = (byte(status, 0x30, range(0x30, 0x40)), where == "after")
        elif name == "readerror":
            value = byte(arg, 0x31, range(0x31, 0x40))
        elif name == "die" and arg == "command":
            value = arg
        else:
            value = int(arg) if arg else {"slow": 300, "deaf": 100, "powerloss": None, "cut": 0, "drop": 0,
                                          "die": 0}[name]
            if value is not None and value < 0:
                raise ValueError(f"{word!r}: no negative values")
        return Fault(name, exchange, value)

    @staticmethod
    def draw(rng, exchange, hard=False, size=2, span=None):
        """A chaos fault for the exchange; size: the clean reply's length, span:
        (start, end) of track 2 in a read's answer."""
        # A hard line draws half its faults from what only it knows: the rest would drown them.
        name = rng.choice(hard_faults(exchange) if hard and rng.random() < 0.5 else chaos_faults(exchange, hard))
        if name == "lost1b":
            arg = None
        elif name == "slow":
            arg = rng.randint(*(LATE_MS if hard and rng.random() < 0.5 else SLOW_MS))
        elif name == "deaf":
            arg = 100
        elif name == "powerloss":
            arg = rng.randint(200, 1500)
        elif name == "single":
            arg = rng.choice(("34", "41", "silent"))
        elif name == "waitnoise":
            if hard and rng.random() < 0.5:  # a 1B, then a status byte far behind it
                first = rng.randrange(601) / 1000
                arg = [(ESC, first), (rng.randrange(0x30, 0x40), first + rng.randint(100, 1500) / 1000)]
            else:
                arg = [(rng.choice(NOISE), rng.randrange(151) / 1000)]
        elif name == "cut":
            arg = rng.randrange(size)
        elif name == "drop":
            arg = rng.randrange(*span) if span and span[1] > span[0] else rng.randrange(size)
        elif name == "die":
            arg = rng.choice(["command"] + list(range(size)))
        elif name == "contra":
            arg = (rng.choice((0x30, 0x31, 0x39)), rng.random() < 0.5)
        elif name == "readerror":
            arg = rng.choice((0x31, 0x31, 0x31, 0x32, 0x34, 0x39))
        else:
            arg = rng.choice(NOISE)
        return Fault(name, exchange, arg)


class Entry:
    """One script line: what the writer does for one card."""

    def __init__(self, action="issue", status=0x30, delay=0.0, baud=None, count=1):
        self.action, self.status, self.delay, self.baud, self.count = action, status, delay, baud, count
        self.faults, self.single, self.firmware = [], None, None
        self.rng, self.rate, self.hard = None, 0.2, False
        self.bad, self.refuse_read = [], None
        # How a read answers: markers, data with sentinels and an error status for blank
        # tracks, as real writers do; or the manuals' empty fields.
        self.empty_fields, self.sentinels, self.clean_read = False, None, False  # sentinels None: the layout's
        self.card = BLANK_CARD  # the tracks the card starts with
        self.same = False  # the card before it, swiped again
        self.blank_error = None  # the read's status when a track is blank or unreadable; None: the layout's
        self.read_block = None  # the read's whole answer, when scripted
        self.echo = False
        self.reset_ack = None  # seconds after a reset that the writer acknowledges it; None: never
        self.reset_ack_aside = False  # on a timer of its own, out of order with its other answers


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
                elif word == "resetack" or word.startswith("resetack="):
                    ms, _, how = word[9:].partition(":")
                    if how not in ("", "timer") or (how and not ms) or int(ms or 0) < 0:
                        raise ValueError("resetack= takes milliseconds, then :timer or nothing")
                    entry.reset_ack, entry.reset_ack_aside = int(ms or 0) / 1000, how == "timer"
                elif word == "blank":
                    entry.card = (b"", b"", b"")
                elif word.startswith("tracks="):
                    entry.card = parse_tracks(word[7:])
                elif word.startswith("blankerror="):
                    entry.blank_error = int(word[11:], 16)
                    if not 0x31 <= entry.blank_error <= 0x3F:
                        raise ValueError("blankerror= takes a status 31 to 3f")
                elif word.startswith("readblock="):
                    entry.read_block = bytes.fromhex(word[10:])
                    if not entry.read_block:
                        raise ValueError("readblock= takes the answer's bytes")
                elif word in ("same", "sentinels", "echo", "hard"):
                    setattr(entry, word, True)
                elif word == "nosentinels":
                    entry.sentinels = False
                elif word == "emptyfields":
                    entry.empty_fields = True
                elif word == "cleanread":
                    entry.clean_read = True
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


def parse_tracks(text):
    """The three tracks of tracks=H1/H2/H3: hex bytes each, - for an empty track,
    * for one the writer cannot read."""
    fields = text.split("/")
    if len(fields) != 3:
        raise ValueError("tracks= takes three tracks: H1/H2/H3")
    tracks = tuple(b"" if field == "-" else UNREADABLE if field == "*" else bytes.fromhex(field) for field in fields)
    for number, track in enumerate(tracks):
        if track is UNREADABLE:
            continue
        if not track and fields[number] != "-":
            raise ValueError("an empty track is -")
        if any(b not in TRACK_CHARS[number] for b in track):
            raise ValueError(f"track {number + 1} cannot hold {track.hex()}")
    return tracks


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


def track_text(track):
    """A track of the card in the logs: hex, - if blank, * if unreadable."""
    return "*" if track is UNREADABLE else hex_or_dash(track)


def read_status(entry, card):
    """The status that ends a read of the card: 30 when every track holds data; else
    an error status (blankerror=, default 31), or 30 for blank tracks where the
    layout says so (emptyfields, cleanread)."""
    if all(card):
        return 0x30
    unreadable = any(track is UNREADABLE for track in card)
    if not unreadable and (entry.clean_read or (entry.empty_fields and entry.blank_error is None)):
        return 0x30
    return 0x31 if entry.blank_error is None else entry.blank_error


class Pending:
    """A write (fields: the tracks to write) or a read (fields None) waiting for its
    card, on the link of that generation."""

    def __init__(self, entry, fields, due, fault, generation, status=0x30):
        self.entry, self.fields, self.due, self.fault, self.status = entry, fields, due, fault, status
        self.generation = generation


class VirtualWriter:
    def __init__(self, link, folder, baud):
        self.link, self.folder, self.default_baud = link, folder, baud
        self.start = time.monotonic()
        self.master = self.slave = None
        self.generation = 0  # of the link: a new pty after each unplugging
        self.script_signature = None
        self.entries = [Entry(baud=baud)]
        self.buffer = b""
        self.output = collections.deque()  # [not before, bytes or an action]: the line, in order
        self.sent_at = 0.0  # when bytes last went out
        self.pending = None  # the write or read waiting for its card
        self.unplug_at = None
        self.timers, self.timer_order = [], itertools.count()  # (due, order, action)
        self.powered, self.deaf_until = True, 0.0
        self.used, self.chaos_single = set(), None  # this card's faults so far
        self.card = BLANK_CARD
        self.new_card()
        self.power_on_settings()
        self.cards = 0
        self.bytes_log = self.cards_log = None
        self.open_logs()
        self.plug_in()

    def power_on_settings(self):
        self.coercivity, self.bpi, self.bpc, self.zeros = "H", None, None, None

    def new_card(self):
        """The operator is to take the next card at the next write or read."""
        self.card_entry, self.statuses = None, []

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
        if any(item == self.link_dies_once_delivered for _, item in self.output):
            self.link_dies()  # the last card's link dies before this one's
        self.entries = entries
        self.used, self.chaos_single = set(), None
        self.card = BLANK_CARD
        self.new_card()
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
        self.update_link()
        self.record("event", f"plugged in at {os.ttyname(self.slave)}")

    def unplug(self, writer_keeps_power=False):
        """The pty closes and a fresh one takes the link. An MSR605 on its USB cable
        goes with it; a writer on its own power behind a USB-serial adapter keeps
        its state, an armed write too, but nothing it says reaches the host."""
        os.close(self.master)
        os.close(self.slave)
        self.record("event", "unplugged" + ("; the writer keeps its power" if writer_keeps_power else ""))
        if not writer_keeps_power:
            self.pending = None
        self.unplug_at = None
        self.buffer, self.timers = b"", []
        self.output.clear()
        self.generation += 1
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

    def send(self, data, late=0.0):
        """Puts bytes on the line behind whatever is still to go, no sooner than
        late seconds from now."""
        if not self.powered:
            return
        entry = self.entries[0]
        if entry.action == "silent":
            return
        if entry.action == "garbage":
            data = GARBAGE
        if data:
            self.output.append((time.monotonic() + late, data))
            self.flush_output()

    def then(self, action):
        """Runs action once everything put on the line before it has gone out."""
        self.output.append((0.0, action))
        self.flush_output()

    def flush_output(self):
        while self.output and self.output[0][0] <= time.monotonic():
            _, item = self.output.popleft()
            if callable(item):
                item()
                continue
            self.sent_at = time.monotonic()
            # Logged first: whoever has received the bytes finds them in the log.
            self.record("tx", item.hex())
            try:
                os.write(self.master, item)
            except OSError as error:
                self.record("event", f"cannot send: {error}")

    def later(self, seconds, action):
        heapq.heappush(self.timers, (time.monotonic() + seconds, next(self.timer_order), action))

    # --- power -------------------------------------------------------------------

    def power_off(self, back_after_ms):
        self.record("event", "power lost")
        self.powered, self.pending, self.unplug_at = False, None, None
        self.buffer, self.deaf_until = b"", 0.0
        self.output.clear()
        self.power_on_settings()
        if back_after_ms is not None:
            self.later(back_after_ms / 1000, self.power_on)

    def power_on(self):
        if not self.powered:
            self.powered = True
            self.record("event", "power on")

    # --- faults ------------------------------------------------------------------

    def fault_for(self, entry, exchange, scripted=True, size=None, span=None):
        """This card's fault at the exchange, logged, or None. scripted: whether the
        line's own faults may still come (not on the same card's write again).
        size and span: the clean reply's length and where track 2 lies in it."""
        for index, fault in enumerate(entry.faults if scripted else []):
            if fault.exchange == exchange and (id(entry), index) not in self.used:
                self.used.add((id(entry), index))
                break
        else:
            # The card's own exchanges, where only the card tells the truth, get twice the
            # chance on a hard line.
            rate = entry.rate * (2 if entry.hard and exchange in ("write", "read") else 1)
            if entry.rng is None or entry.rng.random() >= rate:
                return None
            fault = Fault.draw(entry.rng, exchange, entry.hard, size or REPLY_SIZE.get(exchange, 2), span)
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
            self.send(data, fault.arg / 1000)
        elif name == "cut":
            self.send(data[:fault.arg])
        elif name == "drop":
            self.send(data[:fault.arg] + data[fault.arg + 1:])
        elif name == "die":
            self.send(data[:0 if fault.arg == "command" else fault.arg])
            self.then(self.link_dies_once_delivered)
        elif name == "contra":
            other = bytes([ESC, fault.arg[0]])
            self.send(data + other if fault.arg[1] else other + data)
        else:
            self.send(data)

    def link_dies_once_delivered(self):
        """The link dies after the host has read the reply's bytes that came before:
        closing the pty drops what the host has not read yet, and bytes just written
        reach the slave's queue only a moment later. Bounded, for a host that reads
        no more; a script that loads meanwhile ends the wait (the card is over)."""
        unread = int.from_bytes(fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0"), sys.byteorder)
        now = time.monotonic()
        if (unread or now < self.sent_at + DELIVERY_MOMENT) and now < self.sent_at + DELIVERY_LIMIT:
            self.output.appendleft((now + TICK, self.link_dies_once_delivered))
        else:
            self.link_dies()

    def link_dies(self):
        self.record("event", "the link dies")
        self.unplug(writer_keeps_power=True)

    def single(self, entry):
        return entry.single or self.chaos_single

    # --- the protocol ------------------------------------------------------------

    def take_card(self):
        """The card for a write or read: the one in hand, or the next one."""
        if self.card_entry is not None:
            return self.card_entry, False
        entry = self.card_entry = self.entries[0]
        if len(self.entries) > 1:
            entry.count -= 1
            if entry.count == 0:
                self.entries.pop(0)
                self.update_link()
        if not entry.same:
            self.card = entry.card
        self.statuses = entry.bad + [entry.status]
        return entry, True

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
        if name == "read":
            self.start_read()
            return True
        entry = self.entries[0]
        fault = self.fault_for(entry, name) if name != "led" else None
        if fault and fault.name == "powerloss":
            self.power_off(fault.arg)
            return True
        if name == "reset" and fault and fault.name == "die":  # the reset never reaches the writer
            self.link_dies()
            return True
        if name == "reset":  # no answer
            if entry.reset_ack is not None and entry.reset_ack_aside:
                self.later(entry.reset_ack, lambda: self.send(b"\x1b\x30"))
            elif entry.reset_ack is not None:
                self.send(b"\x1b\x30", entry.reset_ack)
            if self.pending:
                self.record("event", "reset cancels the waiting card")
                self.pending = None
            self.unplug_at = None
            if fault and fault.name == "deaf":
                self.deaf_until = time.monotonic() + fault.arg / 1000
            elif fault:  # a stray byte after the reset
                self.later(STRAY_AFTER, lambda: self.send(bytes([fault.arg])))
            return True
        if name == "test":  # a writer of one coercivity drawn for a card that never got to
            # its write is gone with the next card's test
            self.chaos_single = None
        if name == "bpi":  # a host sets the track format once for each card
            self.new_card()
        if name == "coercivity" and fault and fault.name == "single":
            self.chaos_single, fault = fault.arg, None
        reply = self.reply(name, command, entry)
        if fault and fault.name == "die" and fault.arg == "command":
            self.link_dies()  # the command taken, its reply gone with the link
        elif reply is not None:
            self.answer(reply, fault)
        return True

    def reply(self, name, command, entry):
        """What the writer answers a command other than reset, write and read; None: nothing."""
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
        entry, new = self.take_card()
        status = self.statuses.pop(0) if len(self.statuses) > 1 else entry.status
        fault = self.fault_for(entry, "write", scripted=new)
        # The write ends this card's exchanges: the next ones draw afresh.
        self.used, self.chaos_single = set(), None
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
            return
        self.wait_for_card(entry, fields, fault, status)

    def start_read(self):
        entry, _ = self.take_card()
        if entry.refuse_read is not None:
            self.answer(bytes([ESC, entry.refuse_read]), self.fault_for(entry, "read"))
            return
        answer, span = self.read_answer(entry)
        self.wait_for_card(entry, None, self.fault_for(entry, "read", size=len(answer), span=span))

    def wait_for_card(self, entry, fields, fault, status=0x30):
        """The writer waits for the card, to write fields or (None) to read it."""
        now = time.monotonic()
        due = None if entry.action == "hold" else now + entry.delay
        if fault and fault.name == "waitnoise":
            due = due and max(due, now + fault.arg[-1][1] + SWIPE_AFTER_NOISE)
        if fault and fault.name == "powerloss":
            due = due and max(due, now + WAIT_FAULT_AT + SWIPE_AFTER_NOISE)
        self.pending = pending = Pending(entry, fields, due, fault, self.generation, status)
        to_read = "" if fields is not None else " to read"
        self.record("event", f"holding the card{to_read}" if due is None else f"waiting for a card{to_read}")
        if fault and fault.name == "waitnoise":
            for noise, at in fault.arg:
                self.later(at, lambda noise=noise: self.pending is pending and self.send(bytes([noise])))
        elif fault and fault.name == "powerloss":
            self.later(WAIT_FAULT_AT, lambda: self.pending is pending and self.power_off(fault.arg))
        elif fault and fault.name == "die" and fault.arg == "command":
            self.link_dies()

    def read_answer(self, entry, scripted=True, card=None, status=None):
        """The read's answer for the card in hand (or card; scripted: a readblock=
        line's own bytes instead; status: this one at its end), and where track 2's
        field lies in it (None: nowhere known)."""
        if scripted and entry.read_block is not None:
            block = entry.read_block
            start, end = block.find(b"\x1b\x02") + 2, block.find(b"\x1b\x03")
            return block, ((start, end) if 2 <= start <= end else None)
        card = self.card if card is None else card
        sentinels = (not entry.empty_fields) if entry.sentinels is None else entry.sentinels
        fields = []
        for start, track in zip(SENTINELS, card):
            if not track:
                fields.append(b"" if entry.empty_fields else UNREADABLE_MARKER if track is UNREADABLE else BLANK_MARKER)
            else:
                fields.append(start + track + b"?" if sentinels else track)
        if status is None:
            status = read_status(entry, card)
        head = b"\x1b\x73\x1b\x01" + fields[0] + b"\x1b\x02"
        answer = head + fields[1] + b"\x1b\x03" + fields[2] + b"\x3f\x1c\x1b" + bytes([status])
        return answer, (len(head), len(head) + len(fields[1]))

    def swipe(self, status=None):
        """The card goes through the waiting write (status: the writer's, default the
        try's own) or read."""
        pending, self.pending = self.pending, None
        fault = pending.fault
        if fault and fault.name in ("waitnoise", "powerloss") or (fault and fault.arg == "command"):
            fault = None  # their part is done
        heard = pending.generation == self.generation
        if pending.fields is None:
            self.record("event", f"card read, track 2 {track_text(self.card[1])}")
            if fault and fault.name == "readerror":
                answer, _ = self.read_answer(pending.entry, False, (self.card[0], UNREADABLE, self.card[2]), fault.arg)
                fault = None
            else:
                answer, _ = self.read_answer(pending.entry)
            if heard:
                self.answer(answer, fault)
            else:
                self.record("event", "its answer is lost with the link")
            return
        status = pending.status if status is None else status
        self.cards += 1
        before = self.card
        self.card = tuple(new if new and status == 0x30 else old for old, new in zip(before, pending.fields))
        self.cards_log.write("\t".join(
            [str(self.cards), f"{status:02x}", self.coercivity,
             f"{self.bpi:02x}" if self.bpi is not None else "-", hex_or_dash(self.bpc)]
            + [track_text(t) for t in before] + [track_text(t) for t in self.card]
            + [hex_or_dash(self.zeros)]) + "\n")
        self.record("event", f"card {self.cards} swiped")
        if heard:
            self.answer(bytes([ESC, status]), fault)
        else:
            self.record("event", "its status is lost with the link")

    # --- the loop ----------------------------------------------------------------

    def step(self):
        wait = TICK
        if self.timers:
            wait = min(wait, self.timers[0][0] - time.monotonic())
        if self.output:
            wait = min(wait, self.output[0][0] - time.monotonic())
        readable, _, _ = select.select([self.master], [], [], max(0.0, wait))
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
        self.flush_output()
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
