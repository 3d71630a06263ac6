#!/usr/bin/env python3
"""Chaos run: cards through our Key_card.dll while the virtual writer injects the
faults of real lines and writers, and after every call the truth about the card.

    chaos_run.py --cards N --seed S --library LINUX/PATH/Key_card.dll -- CALLER...

Runs inside with_virtual_writer.sh (VWRITER_DIR names the writer's control
folder). CALLER is the command that starts chaos_caller.exe under Wine; it gets
the library's Z: path, the settings text and the track, reads one card number
per line and answers "result CODE MILLISECONDS NOTICES RIGHT WARNINGS OTHERS"
(the notice boxes its operator acknowledged, how many of them named the number
with OK as the default button, the warnings that the writer may still write the
next card swiped, and any other box).

Each card gets a script line "issue delay=D chaos=SEED rate=R hard": the writer
gives each exchange of the card a fault with the chance R percent, from every
fault it knows (see virtual_writer.py: besides noise, lost and garbled bytes,
slow replies and power losses, also replies after the library's timeouts, cut
replies and lost bytes, two statuses back to back that contradict each other,
a noise 1B and a noise status far apart, reads that fail, and the link dying at
any byte). Some cards also fail their first swipes (bad=39, 31 or both, no more
than the library's tries), some meet a writer that acknowledges every reset, at
once or up to 400 ms late (resetack=MS; now and then out of order, on a timer
of its own: resetack=MS:timer), or an echoing line (echo); some cards
start blank, and some writers answer a read in the manuals' layout (empty
fields) instead of the real writers' (markers), with or without the sentinels; a
card may fail its first swipes on a writer that acknowledges the reset late. The operator holds one
card through the call and swipes it whenever the writer waits for it, the check
swipe too. The seeds, delays and extras are all drawn from --seed. After each
call the card is the judge, never the bytes:
  truth   result 1 only when the card in hand carries the number on track 2
          (a card whose firmware acknowledged a reset out of order and got 1
          without the number meets a limit docs/protocol.md names: counted, not a
          breach); a card that carries the number and any other result only when
          the notice was shown;
  notice  a notice box names the number, OK its default button, once a call;
          no other box than the notice and the warning;
  armed   a swipe a moment later writes or reads nothing, unless the operator
          was told that the writer may still write the next card swiped;
  clean   a card that met no fault is issued, and so is one whose only trouble
          was bad swipes while tries remained;
  time    the call took no longer than one reply timeout per command that has a
          reply, the pause per reset and the time the writer waited for each
          swipe (from the write or read command to the swipe or to what ended
          the wait), plus --slack for Wine.
Prints a tally per fault and outcome, how the doubtful ends were settled, and
every breach; exit status 1 on a breach.
"""

import argparse
import collections
import os
import random
import select
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "virtual-writer"))
import virtual_writer  # noqa: E402

REPLY_TIMEOUT_MS, RESET_PAUSE_MS = 1000, 100  # the library's, as its protocol notes give them
RETRIES = 2  # the library's default further tries after a failed swipe
# Per card, besides the line's chaos, at most one of each group: (chance, script words,
# tally name). Bad swipes stay within the tries; a writer that acknowledges the reset
# late meets them too, as after a failed try its answer may reach the next try.
TROUBLE = (((0.05, "bad=39", "bad"), (0.04, "bad=31", "bad"), (0.03, "bad=39,31", "bad")),
           ((0.02, "resetack", "resetack"), (0.08, "resetack=LATE", "late resetack"),
            (0.02, "resetack=LATE:timer", "timer resetack"), (0.01, "echo", "echo")))
# A limit docs/protocol.md names: a firmware that acknowledges the reset on a timer of its
# own, out of order with its answers, can put that 1B 30 into the wait for the card.
LIMIT = "timer resetack"
# And what the card and the writer are, which no call may stumble on.
NATURE = ((0.2, "blank"), (0.3, "emptyfields"), (0.2, "sentinels"), (0.2, "nosentinels"))
SETTINGS, TRACK = "1,9600,N,8,1", 2
MOMENT = 0.15  # between a call's end and the late swipe
OUTCOMES = {1: "issued", -1: "port unavailable", -2: "no communication", -3: "bad settings",
            -4: "write failed", -5: "cancelled", -10: "data refused", -11: "unexpected reply",
            -12: "swipe timed out", -13: "internal fault", -14: "busy", -15: "card stock refused"}


def linux_path(windows_path):
    assert windows_path[:2].upper() == "Z:", windows_path
    return windows_path[2:].replace("\\", "/")


def z_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError(f"timed out waiting for {what}")
        time.sleep(0.005)


class Writer:
    """The virtual writer's control folder."""

    def __init__(self, folder):
        self.folder, self.generation = folder, 0

    def path(self, name):
        return os.path.join(self.folder, name)

    def put(self, name, text):
        with open(self.path(name + ".tmp"), "w") as f:
            f.write(text)
        os.replace(self.path(name + ".tmp"), self.path(name))

    def read(self, name):
        try:
            with open(self.path(name)) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def script(self, line):
        self.generation += 1
        text = f"# chaos {self.generation}\n{line}\n"
        self.put("script", text)
        wait_for(lambda: self.read("loaded") == text, 30, "the writer to load its script")

    def swipe(self):
        self.put("swipe", "30")
        wait_for(lambda: not os.path.exists(self.path("swipe")), 30, "the writer to take the swipe")

    def lines(self, name):
        text = self.read(name) or ""
        return [line.split("\t") for line in text.split("\n")[:-1]]  # whole lines only


class Caller:
    """chaos_caller.exe under Wine: one card per line in, one result per line out."""

    def __init__(self, command, errors):
        # Its errors to a file: a wineserver that it starts inherits them, and dumps
        # megabytes there when it ends.
        self.errors = errors
        with open(errors, "wb") as sink:
            self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=sink)
        self.pending = b""
        # Generous: a 32-bit Wine that runs through an emulator on a busy machine
        # takes minutes to start a program.
        if self.line(600) != "ready":
            raise RuntimeError(f"chaos_caller did not start; its errors are in {errors}")

    def line(self, timeout):
        deadline = time.monotonic() + timeout
        fd = self.process.stdout.fileno()
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            chunk = os.read(fd, 4096)
            if not chunk:
                return None
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode().strip()

    def call(self, number, timeout):
        self.process.stdin.write(number.encode() + b"\n")
        self.process.stdin.flush()
        answer = self.line(timeout)
        if answer is None:
            return None
        _, code, ms, notices, right, warnings, others = answer.split()
        return int(code), int(ms), int(notices), int(right), int(warnings), int(others)

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(60)
        except subprocess.TimeoutExpired:
            self.process.kill()


def commands(traffic):
    """(seconds, exchange) of each command the host sent, from the byte log."""
    found, buffer = [], b""
    for seconds, kind, detail in traffic:
        if kind != "rx":
            continue
        buffer += bytes.fromhex(detail)
        while buffer:
            split = virtual_writer.split_command(buffer)
            if split is None:
                break
            name, _, buffer = split
            found.append((float(seconds), name))
    return found


def swipe_wait_ms(traffic, sent):
    """For each write and read command, from it until the swipe or the next command
    (the reset that ended the wait), added up."""
    swipes = [float(s) for s, kind, detail in traffic if kind == "event" and detail.startswith("card ")]
    last = max(float(s) for s, _, _ in traffic)
    total = 0.0
    for index, (start, name) in enumerate(sent):
        if name not in ("write", "read"):
            continue
        ends = [t for t, _ in sent[index + 1:]] + [t for t in swipes if t >= start]
        total += (min(ends) if ends else last) - start
    return total * 1000


def track_2(card_line):
    """The number a line of cards.log carries on track 2 after the write."""
    return bytes.fromhex(card_line[9]).decode("ascii", "replace") if card_line[9] != "-" else ""


class Card:
    def __init__(self, index, number, line, extras):
        self.index, self.number, self.line, self.extras = index, number, line, extras
        self.faults, self.code, self.ms, self.bound, self.problems = [], None, 0, 0, []
        self.notices = self.right = self.warnings = self.others = self.reads = 0
        self.in_hand = ""
        self.limits = []


def check(card, traffic, written, late):
    """Fills in the card's faults and time bound and lists its breaches. written:
    the cards.log lines of the call, late: what a swipe after it did."""
    card.faults = [d[len("fault "):] for _, kind, d in traffic if kind == "event" and d.startswith("fault ")]
    sent = commands(traffic)
    replies = sum(1 for _, name in sent if name in virtual_writer.REPLYING)
    resets = sum(1 for _, name in sent if name == "reset")
    card.reads = sum(1 for _, name in sent if name == "read")
    card.swipe_ms = swipe_wait_ms(traffic, sent)
    card.bound = replies * REPLY_TIMEOUT_MS + resets * RESET_PAUSE_MS + card.swipe_ms
    # One card through the call: the last write left it as it is (no write, as it came).
    card.in_hand = track_2(written[-1]) if written else ""
    carries = card.in_hand == card.number
    if card.code == 1 and not carries:
        found = card.limits if any(name == LIMIT for _, name in card.extras) else card.problems
        found.append(f"truth: result 1, but the card in hand carries {card.in_hand or 'nothing'} on track 2 "
                     f"(swipes {[(c[1], track_2(c)) for c in written]})")
    if card.code != 1 and carries and not card.notices:
        card.problems.append(f"truth: the card carries the number, result {card.code} and no notice")
    if card.notices and (card.notices != 1 or card.right != 1):
        card.problems.append(f"notice: {card.notices} notice box(es), {card.right} naming the number with OK "
                             f"the default, for result {card.code}")
    if card.others:
        card.problems.append(f"notice: {card.others} box(es) neither notice nor warning (the caller's errors log "
                             f"says what they said)")
    troubled = card.faults or any(name not in ("bad", "nature") for _, name in card.extras)
    bad = any(name == "bad" for _, name in card.extras)
    if not troubled and card.code != 1:
        card.problems.append(f"clean: no fault on the line{', bad swipes within the tries' if bad else ''}, "
                             f"and yet result {card.code}")
    if late and not card.warnings:
        card.problems.append(f"armed: a swipe {MOMENT * 1000:.0f} ms after the call {late}, and the operator "
                             f"was not told the writer may still write")
    return sent


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cards", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--rate", type=int, default=20, help="percent of exchanges given a fault (default 20)")
    parser.add_argument("--slack", type=int, default=1500, help="ms a call may take beyond its bound (Wine)")
    parser.add_argument("--record", help="a file to get one line per card: index, script line, faults, result, "
                                         "ms, bound, breaches (tab-separated)")
    parser.add_argument("--library", required=True, help="Key_card.dll (a Linux path), beside its Key_card.ini")
    parser.add_argument("caller", nargs="+", help="the command that starts chaos_caller.exe")
    args = parser.parse_args()

    folder = os.environ.get("VWRITER_DIR")
    if not folder:
        sys.exit("chaos_run: VWRITER_DIR is not set: run under open-writer/tests/e2e/with_virtual_writer.sh")
    writer = Writer(linux_path(folder))
    library_log = os.path.join(os.path.dirname(os.path.abspath(args.library)), "Key_card.log")
    if os.path.exists(library_log):
        os.remove(library_log)
    kept = os.path.join(writer.folder, "breaches")

    rng = random.Random(args.seed)
    tally = collections.Counter()
    outcomes = collections.Counter()
    doubtful = collections.Counter()
    breaches, limited, exchanges, injected = [], [], 0, 0
    started = time.monotonic()
    caller = Caller(args.caller + [z_path(args.library), SETTINGS, str(TRACK)], writer.path("caller-errors.log"))
    record = open(args.record, "w", buffering=1) if args.record else None
    try:
        for index in range(1, args.cards + 1):
            line = f"issue delay={rng.randrange(300)} chaos={rng.randrange(1 << 31)} rate={args.rate} hard"
            extras = []
            for group in TROUBLE:
                drawn = [(words, name) for chance, words, name in group if rng.random() < chance]
                extras += drawn[:1]
            extras = [(words.replace("LATE", str(rng.randint(50, 400))), name) for words, name in extras]
            extras += [(words, "nature") for chance, words in NATURE if rng.random() < chance]
            card = Card(index, f"{index:06d}", " ".join([line] + [words for words, _ in extras]), extras)
            writer.script(card.line)
            result = caller.call(card.number, 120)
            if result is None:
                card.problems.append("time: the call did not return within 120 s")
                breaches.append(card)
                break
            card.code, card.ms, card.notices, card.right, card.warnings, card.others = result
            time.sleep(MOMENT)
            written = writer.lines("cards.log")
            before = len(writer.lines("bytes.log"))
            writer.swipe()
            late = [f"wrote {track_2(c)}" for c in writer.lines("cards.log")[len(written):] if c[1] == "30"]
            late += [d for _, kind, d in writer.lines("bytes.log")[before:] if kind == "event" and d.startswith("card read")]
            traffic = writer.lines("bytes.log")[:before]
            sent = check(card, traffic, written, late)
            if card.ms > card.bound + args.slack:
                card.problems.append(f"time: {card.ms} ms against a bound of {card.bound:.0f} ms "
                                     f"(swipe wait {card.swipe_ms:.0f} ms) + {args.slack} ms")
            exchanges += sum(1 for _, name in sent if name in virtual_writer.REPLYING | {"reset"})
            injected += len(card.faults)
            outcomes[card.code] += 1
            if card.code == -11 and card.notices:
                doubtful["ended in the notice"] += 1
            elif card.reads:
                doubtful["settled by reading: issued" if card.code == 1 else
                         f"settled by reading: result {card.code}"] += 1
            names = [fault.split("@")[0].split("=")[0] for fault in card.faults]
            names += [name for _, name in extras if name != "nature"]
            for fault in names or ["(none)"]:
                tally[fault, card.code] += 1
            if card.limits:
                limited.append(card)
            if card.problems:
                breaches.append(card)
                os.makedirs(kept, exist_ok=True)
                for name in ("bytes.log", "cards.log"):
                    shutil.copy(writer.path(name), os.path.join(kept, f"card-{index}-{name}"))
            if record:
                record.write("\t".join([str(index), card.line, " ".join(card.faults) or "-",
                                        f"{card.code} notices {card.notices} warnings {card.warnings} "
                                        f"reads {card.reads} in hand {card.in_hand or '-'}",
                                        str(card.ms), f"{card.bound:.0f}", "; ".join(card.problems) or "-"]) + "\n")
            if index % 100 == 0:
                print(f"... {index} cards, {len(breaches)} breaches, {time.monotonic() - started:.0f} s", flush=True)
    finally:
        caller.close()
        if record:
            record.close()
    report(args, tally, outcomes, doubtful, breaches, limited, exchanges, injected, time.monotonic() - started,
           library_log, kept)
    sys.exit(1 if breaches else 0)


def report(args, tally, outcomes, doubtful, breaches, limited, exchanges, injected, seconds, library_log, kept):
    cards = sum(outcomes.values())
    print(f"\nChaos run: {cards} cards, seed {args.seed}, fault rate {args.rate}%, {seconds:.0f} s")
    print(f"exchanges {exchanges}, faults injected {injected} (one in {exchanges / max(injected, 1):.1f})")
    codes = sorted(outcomes, key=lambda c: (c != 1, -c))
    print("\n" + f"{'fault':<14}" + "".join(f"{c:>8}" for c in codes))
    for fault in sorted({f for f, _ in tally}):
        print(f"{fault:<14}" + "".join(f"{tally[fault, c]:>8}" for c in codes))
    print(f"{'cards':<14}" + "".join(f"{outcomes[c]:>8}" for c in codes))
    print("outcomes: " + ", ".join(f"{c} {OUTCOMES.get(c, '?')}" for c in codes))
    print(f"doubtful ends: {sum(doubtful.values())}" +
          "".join(f", {kind} {doubtful[kind]}" for kind in sorted(doubtful)))
    print(f"\nthe README's named limit met (a reset acknowledged out of order): {len(limited)}")
    for card in limited:
        print(f"  card {card.index} ({card.number}): \"{card.line}\" result {card.code}: {'; '.join(card.limits)}")
    kinds = collections.Counter(p.split(":")[0] for card in breaches for p in card.problems)
    print(f"\nbreaches: {len(breaches)}" + "".join(f", {kind} {kinds[kind]}" for kind in sorted(kinds)))
    for card in breaches:
        print(f"  card {card.index} ({card.number}): \"{card.line}\" faults {card.faults or '-'} "
              f"result {card.code} in {card.ms} ms")
        for problem in card.problems:
            print(f"    {problem}")
    if breaches:
        print(f"the writer's logs of those cards are in {kept}; the library's log is {library_log}")


if __name__ == "__main__":
    main()
