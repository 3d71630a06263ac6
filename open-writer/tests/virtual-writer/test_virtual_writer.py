"""The virtual writer, driven through its pty link as the card-writer library drives it."""

import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WRITER = os.path.join(HERE, "virtual_writer.py")

sys.path.insert(0, HERE)
import virtual_writer  # noqa: E402

RESET, TEST, HICO, LOCO = b"\x1b\x61", b"\x1b\x65", b"\x1b\x78", b"\x1b\x79"
BPI75, BPC = b"\x1b\x62\x4b", b"\x1b\x6f\x07\x05\x05"
ZEROS, GET_ZEROS, FIRMWARE = b"\x1b\x7a\x3d\x16", b"\x1b\x6c", b"\x1b\x76"
OK = b"\x1b\x30"
DELIVERY_WAIT = 1.2  # longer than a dying link waits for the host to read what came before it


def write_block(t1=b"", t2=b"", t3=b""):
    return b"\x1b\x77\x1b\x73\x1b\x01" + t1 + b"\x1b\x02" + t2 + b"\x1b\x03" + t3 + b"\x3f\x1c"


class Port:
    """The host's end: the link opened as a serial port at a speed."""

    def __init__(self, link, baud=9600):
        self.fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        attributes = termios.tcgetattr(self.fd)
        speed = getattr(termios, f"B{baud}")
        attributes[4] = attributes[5] = speed
        termios.tcsetattr(self.fd, termios.TCSANOW, attributes)

    def close(self):
        os.close(self.fd)

    def send(self, data):
        os.write(self.fd, data)

    def receive(self, count, timeout=10.0):
        """Up to count bytes within timeout; b"" at end of file (the device gone)."""
        data, deadline = b"", time.monotonic() + timeout
        while len(data) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                break
            try:
                chunk = os.read(self.fd, count - len(data))
            except OSError:
                chunk = b""
            if not chunk:
                return data if data else None
            data += chunk
        return data

    def ask(self, command, count=2, timeout=10.0):
        self.send(command)
        return self.receive(count, timeout)


class VirtualWriterTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vw-test-")
        self.link = os.path.join(self.dir, "com1")
        self.control = os.path.join(self.dir, "control")
        self.process = subprocess.Popen([sys.executable, WRITER, "--link", self.link, "--dir", self.control])
        self.wait_for(lambda: os.path.exists(os.path.join(self.control, "ready")))
        self.generation = 0
        self.ports = []

    def tearDown(self):
        for port in self.ports:
            try:
                port.close()
            except OSError:
                pass
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.dir)

    def wait_for(self, condition, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.01)
        self.fail("timed out")

    def script(self, text):
        self.generation += 1
        text = f"# {self.generation}\n{text}\n"
        with open(os.path.join(self.control, "script.tmp"), "w") as f:
            f.write(text)
        os.replace(os.path.join(self.control, "script.tmp"), os.path.join(self.control, "script"))

        def loaded():
            try:
                with open(os.path.join(self.control, "loaded")) as f:
                    return f.read() == text
            except FileNotFoundError:
                return False
        self.wait_for(loaded)

    def open(self, baud=9600):
        port = Port(self.link, baud)
        self.ports.append(port)
        return port

    def log(self, name):
        with open(os.path.join(self.control, name)) as f:
            return [line.rstrip("\n").split("\t") for line in f]

    def cards(self):
        return self.log("cards.log")

    def traffic(self, kinds=("rx", "tx")):
        return [(kind, bytes.fromhex(detail)) for _, kind, detail in self.log("bytes.log") if kind in kinds]

    def events(self):
        return [detail for _, kind, detail in self.log("bytes.log") if kind == "event"]

    def prepare(self, port):
        """Handshake and card stock, as the library does before each write."""
        port.send(RESET)
        self.assertEqual(port.ask(TEST), b"\x1b\x79")
        self.assertEqual(port.ask(HICO), OK)
        self.assertEqual(port.ask(BPI75), OK)
        self.assertEqual(port.ask(BPC, 5), OK + BPC[2:])

    # --- tests ---------------------------------------------------------------------

    def test_issue_writes_track_2_only_and_logs_every_byte(self):
        self.script("issue")
        port = self.open()
        self.prepare(port)
        self.assertEqual(port.ask(write_block(t2=b"000042")), OK)
        card = self.cards()
        self.assertEqual(len(card), 1)
        number, status, coercivity, bpi, bpc, *tracks, zeros = card[0]
        self.assertEqual((number, status, coercivity, bpi, bpc, zeros), ("1", "30", "H", "4b", "070505", "-"))
        before = [bytes.fromhex(t) if t != "-" else b"" for t in tracks[:3]]
        after = [bytes.fromhex(t) if t != "-" else b"" for t in tracks[3:]]
        self.assertEqual(after, [before[0], b"000042", before[2]])
        self.assertNotEqual(before[1], b"000042")
        self.assertTrue(before[0] and before[2])
        sent = b"".join(data for kind, data in self.traffic(("rx",)))
        self.assertEqual(sent, RESET + TEST + HICO + BPI75 + BPC + write_block(t2=b"000042"))
        received = b"".join(data for kind, data in self.traffic(("tx",)))
        self.assertEqual(received, b"\x1b\x79" + OK + OK + OK + BPC[2:] + OK)

    def test_status_scripts(self):
        for line, answer in [("status 31", b"\x1b\x31"), ("status 39", b"\x1b\x39"), ("status 32", b"\x1b\x32"),
                             ("issue delay=300", OK)]:
            with self.subTest(line):
                self.script(line)
                port = self.open()
                self.prepare(port)
                port.send(write_block(t2=b"1"))
                started = time.monotonic()
                self.assertEqual(port.receive(2, 2.0), answer)
                if "delay" in line:
                    self.assertGreaterEqual(time.monotonic() - started, 0.29)
                self.assertEqual(self.cards()[0][1], answer[1:].hex())
                if answer != OK:  # a failed write leaves the card as it was
                    self.assertEqual(self.cards()[0][5:8], self.cards()[0][8:11])
                port.close()
                self.ports.remove(port)

    def test_silent_garbage_and_wrong_speed_give_no_answer_to_the_test(self):
        for line, baud, answer, kind in [("silent", 9600, b"", "rx"), ("garbage", 9600, b"\xf8\x80", "rx"),
                                         ("issue baud=19200", 9600, b"", "ignored"),
                                         ("issue", 4800, b"", "ignored")]:
            with self.subTest(line=line, baud=baud):
                self.script(line)
                port = self.open(baud)
                # An answer is waited for; for no answer, a short while shows it.
                self.assertEqual(port.ask(TEST, timeout=10.0 if answer else 0.3), answer)
                self.wait_for(lambda: self.traffic((kind,)))
                self.assertEqual(self.traffic((kind,))[0], (kind, TEST))
                port.close()
                self.ports.remove(port)

    def test_the_script_goes_card_by_card_and_its_last_line_stays(self):
        self.script("issue x2\nstatus 39\nissue")
        port = self.open()
        answers = []
        for n in range(5):  # a host sets the track format for each card
            self.assertEqual(port.ask(BPI75), OK)
            answers.append(port.ask(write_block(t2=b"%d" % n)))
        self.assertEqual([a[1:] for a in answers], [b"\x30", b"\x30", b"\x39", b"\x30", b"\x30"])
        self.assertEqual([c[0] for c in self.cards()], ["1", "2", "3", "4", "5"])

    def test_hold_waits_for_the_swipe_file_and_a_reset_cancels_it(self):
        self.script("hold")
        port = self.open()
        port.send(write_block(t2=b"7"))
        self.assertEqual(port.receive(2, 0.3), b"")
        with open(os.path.join(self.control, "swipe"), "w") as f:
            f.write("31")
        self.assertEqual(port.receive(2), b"\x1b\x31")
        port.send(write_block(t2=b"8"))
        self.wait_for(lambda: "holding the card" in self.events()[-1])
        port.send(RESET)
        self.wait_for(lambda: "reset cancels the waiting card" in self.events())
        open(os.path.join(self.control, "swipe"), "w").close()
        self.assertEqual(port.receive(2, 0.3), b"")
        self.assertEqual(len(self.cards()), 1)

    def test_unplug_closes_the_port_and_a_fresh_one_takes_the_link(self):
        self.script("unplug delay=100")
        port = self.open()
        port.send(write_block(t2=b"5"))
        self.assertIsNone(port.receive(2, 2.0))  # end of file: the device is gone
        # The writer notes it just after the close; the kernel may reuse the pty's number.
        self.wait_for(lambda: "unplugged" in self.events() and self.events()[-1].startswith("plugged in at "))
        self.script("issue")
        self.assertEqual(self.open().ask(TEST), b"\x1b\x79")
        self.assertEqual(self.cards(), [])

    def test_absent_removes_the_link_until_another_script(self):
        self.script("absent")
        self.assertFalse(os.path.lexists(self.link))
        self.script("issue")
        self.assertEqual(self.open().ask(TEST), b"\x1b\x79")

    def test_bad_write_blocks_and_settings_are_refused(self):
        self.script("issue")
        port = self.open()
        for command, answer in [
            (b"\x1b\x77\x1b\x73\x1b\x02" + b"1" + b"\x3f\x1c", b"\x1b\x32"),  # track 1 field missing
            (write_block(t2=b"12A"), b"\x1b\x32"),  # a letter on track 2
            (write_block(t1=b"a"), b"\x1b\x32"),  # lower case is outside track 1's set
            (b"\x1b\x62\x11", b"\x1b\x41"),
            (b"\x1b\x6f\x07\x09\x05", b"\x1b\x41"),
        ]:
            with self.subTest(command.hex()):
                self.assertEqual(port.ask(command), answer)
        self.assertEqual(self.cards(), [])

    def test_reply_faults_change_only_their_own_reply_once(self):
        # (script, command, what comes back, how late at least); each script line's
        # fault hits the first such exchange, so a second asking is answered cleanly.
        cases = [
            ("issue lost1b@test", TEST, b"\x79", 0),
            ("issue before@bpi=a5", BPI75, b"\xa5" + OK, 0),
            ("issue after@bpc", BPC, OK + BPC[2:] + b"\x00", 0),
            ("issue instead@zeros=ff", ZEROS, b"\xff", 0),
            ("issue lost1b@firmware", FIRMWARE, b"REVU1.00", 0),
            ("issue slow@coercivity", HICO, OK, 0.29),
            ("issue slow@test=120 lost1b@bpi", TEST, b"\x1b\x79", 0.11),
        ]
        for line, command, answer, late in cases:
            with self.subTest(line):
                self.script(line)
                port = self.open()
                started = time.monotonic()
                self.assertEqual(port.ask(command, len(answer), 2.0), answer)
                self.assertGreaterEqual(time.monotonic() - started, late)
                self.assertEqual(port.receive(1, 0.1), b"")  # nothing more
                self.assertIn(f"fault {virtual_writer.Fault.parse(line.split()[1])}", self.events())
                clean = port.ask(command, len(answer) + 2, 0.4)
                self.assertTrue(clean.startswith(b"\x1b"), clean)
                port.close()
                self.ports.remove(port)

    def test_write_status_faults_and_a_stray_byte_after_a_reply(self):
        for line, answer in [("issue lost1b@write", b"\x30"), ("issue before@write=80", b"\x80\x1b\x30"),
                             ("issue after@write=00", b"\x1b\x30\x00"), ("status 31 instead@write=c0", b"\xc0"),
                             ("issue stray@write=f0", b"\x1b\x30\xf0"), ("issue stray@bpi=f0", None)]:
            with self.subTest(line):
                self.script(line)
                port = self.open()
                self.prepare(port)
                if answer is None:  # the stray byte came after the bits-per-inch reply
                    self.assertEqual(port.receive(1, 0.5), b"\xf0")
                    continue
                port.send(write_block(t2=b"42"))
                self.assertEqual(port.receive(len(answer), 1.0), answer)
                self.assertEqual(port.receive(1, 0.1), b"")
                self.assertEqual(len(self.cards()), 1)
                port.close()
                self.ports.remove(port)

    def test_noise_while_waiting_for_the_swipe(self):
        self.script("issue waitnoise@write=a5")
        port = self.open()
        port.send(write_block(t2=b"77"))
        started = time.monotonic()
        self.assertEqual(port.receive(1, 1.0), b"\xa5")
        self.assertEqual(self.cards(), [])  # the card has not come yet
        self.assertEqual(port.receive(2, 1.0), OK)
        self.assertGreaterEqual(time.monotonic() - started, 0.14)
        self.assertEqual(self.cards()[0][9], b"77".hex())

    def test_commands_right_after_a_reset_are_ignored(self):
        self.script("issue deaf@reset=150 stray@reset=e0")
        port = self.open()
        port.send(RESET)
        self.assertEqual(port.ask(TEST, timeout=0.1), b"")  # within 150 ms: dropped
        self.wait_for(lambda: any(e.startswith("deaf after the reset: 1b65") for e in self.events()))
        time.sleep(0.15)
        self.assertEqual(port.ask(TEST), b"\x1b\x79")
        # The line's second fault comes at the next reset: a stray byte, no deafness.
        port.send(RESET)
        self.assertEqual(port.receive(1, 0.5), b"\xe0")
        self.assertEqual(port.ask(TEST), b"\x1b\x79")

    def test_a_writer_of_one_coercivity_refuses_the_selection(self):
        for single, refusal in [("34", b"\x1b\x34"), ("41", b"\x1b\x41"), ("silent", b"")]:
            with self.subTest(single):
                self.script(f"issue single={single}")
                port = self.open()
                self.assertEqual(port.ask(LOCO, timeout=0.3), refusal)
                self.assertEqual(port.ask(HICO, timeout=0.3), refusal)
                self.assertEqual(port.ask(FIRMWARE, 9), b"\x1bREVH1.00")
                self.assertEqual(port.ask(b"\x1b\x64"), b"\x1bH")
                self.assertEqual(port.ask(write_block(t2=b"5")), OK)
                self.assertEqual(self.cards()[0][2], "H")
                port.close()
                self.ports.remove(port)
        self.script("issue firmware=REV01.05")
        self.assertEqual(self.open().ask(FIRMWARE, 9), b"\x1bREV01.05")

    def test_leading_zeros_are_kept_and_read_back(self):
        self.script("issue")
        port = self.open()
        self.assertEqual(port.ask(GET_ZEROS, 3), b"\x1b\x3d\x16")  # the power-on values
        self.assertEqual(port.ask(b"\x1b\x7a\x40\x20"), OK)
        self.assertEqual(port.ask(GET_ZEROS, 3), b"\x1b\x40\x20")
        self.assertEqual(port.ask(ZEROS), OK)
        self.assertEqual(port.ask(write_block(t2=b"5")), OK)
        self.assertEqual(self.cards()[0][-1], "3d16")

    def test_power_lost_with_the_port_open_forgets_the_settings(self):
        self.script("issue powerloss@bpi")
        port = self.open()
        port.send(RESET)
        self.assertEqual(port.ask(TEST), b"\x1b\x79")
        self.assertEqual(port.ask(LOCO), OK)
        self.assertEqual(port.ask(BPI75, timeout=0.3), b"")
        for command in (TEST, BPC, write_block(t2=b"9")):
            self.assertEqual(port.ask(command, timeout=0.2), b"")
        self.script("issue")  # power on
        self.assertIn("power on", self.events())
        self.assertEqual(port.ask(TEST), b"\x1b\x79")
        self.assertEqual(port.ask(write_block(t2=b"9")), OK)
        self.assertEqual(self.cards()[0][2:5], ["H", "-", "-"])  # Lo-Co and the rest forgotten

    def test_power_lost_while_waiting_forgets_the_write_and_comes_back(self):
        self.script("hold powerloss@write=300")
        port = self.open()
        port.send(write_block(t2=b"8"))
        self.wait_for(lambda: "power lost" in self.events())
        self.late_swipe()
        self.assertIn("swipe: the writer has no power", self.events())
        self.wait_for(lambda: "power on" in self.events())
        self.assertEqual(port.ask(TEST), b"\x1b\x79")
        self.late_swipe()  # the write was forgotten: the card stays as it was
        self.assertEqual(port.receive(2, 0.2), b"")
        self.assertEqual(self.cards(), [])

    def test_a_swipe_on_request_writes_only_a_waiting_card(self):
        self.script("issue delay=5000")
        port = self.open()
        self.late_swipe()
        self.assertIn("swipe: no write waiting", self.events())
        port.send(write_block(t2=b"12"))
        self.wait_for(lambda: "waiting for a card" in self.events())
        self.late_swipe("39")  # long before its delay
        self.assertEqual(port.receive(2), b"\x1b\x39")
        self.assertEqual([c[1] for c in self.cards()], ["39"])

    def read_block(self, t1=b"", t2=b"", t3=b"", status=b"\x30"):
        """A read's answer in the manuals' layout (emptyfields): the fields as given."""
        return b"\x1b\x73\x1b\x01" + t1 + b"\x1b\x02" + t2 + b"\x1b\x03" + t3 + b"\x3f\x1c\x1b" + status

    def real_block(self, t1=b"", t2=b"", t3=b"", status=b"\x31"):
        """A read's answer as real writers give it: data between its sentinels, b""
        the blank marker 1B 2B, None the unreadable marker 1B 2A."""
        fields = [b"\x1b\x2a" if t is None else start + t + b"?" if t else b"\x1b\x2b"
                  for start, t in zip((b"%", b";", b";"), (t1, t2, t3))]
        return self.read_block(*fields, status)

    def test_iso_read_answers_the_card_in_hand_after_a_swipe(self):
        READ = b"\x1b\x72"
        for line, write, expected in [
            # As the writers people have used: a card written on track 2 only, read back.
            ("issue blank", b"000042", bytes.fromhex("1b731b011b2b1b023b3030303034323f1b031b2b3f1c1b31")),
            ("issue blank cleanread", b"000042", bytes.fromhex("1b731b011b2b1b023b3030303034323f1b031b2b3f1c1b30")),
            ("issue blank nosentinels", b"000042", bytes.fromhex("1b731b011b2b1b023030303034321b031b2b3f1c1b31")),
            # Every track holds data: sentinels, 30.
            ("issue", b"42", self.real_block(b"OLD TRACK ONE", b"42", b"3333", b"\x30")),
            ("issue nosentinels", b"42", self.read_block(b"OLD TRACK ONE", b"42", b"3333")),
            # A failed write leaves the card as it was: blank, or another number.
            ("status 31 blank", b"42", self.real_block()),
            ("status 39", b"42", self.real_block(b"OLD TRACK ONE", b"1111", b"3333", b"\x30")),
            # Read before any write: the card as it comes.
            ("issue blank", None, bytes.fromhex("1b731b011b2b1b021b2b1b031b2b3f1c1b31")),
            ("issue tracks=-/303030303432/33333333", None, self.real_block(b"", b"000042", b"3333")),
            ("issue tracks=-/3432/33333333 blankerror=34", None, self.real_block(b"", b"42", b"3333", b"\x34")),
            # A track the writer cannot read: its marker, and an error status even where
            # blank tracks end clean.
            ("issue tracks=-/*/-", None, bytes.fromhex("1b731b011b2b1b021b2a1b031b2b3f1c1b31")),
            ("issue tracks=-/*/- cleanread", None, self.real_block(b"", None, b"")),
            ("issue tracks=41/*/33", None, self.real_block(b"A", None, b"3")),
            ("issue tracks=-/*/-", b"000042", self.real_block(b"", b"000042", b"")),  # written over
            # The manuals' layout: empty fields, no sentinels, 30.
            ("issue emptyfields", b"42", self.read_block(b"OLD TRACK ONE", b"42", b"3333")),
            ("issue emptyfields sentinels", b"42", self.read_block(b"%OLD TRACK ONE?", b";42?", b";3333?")),
            ("issue blank emptyfields", None, self.read_block()),
            ("issue tracks=-/-/- emptyfields sentinels", None, self.read_block()),
            ("issue tracks=-/*/- emptyfields", None, self.read_block(status=b"\x31")),
            # ... with an error status when a track is blank: the tracks still in the block;
            # a card that holds every track ends clean.
            ("issue tracks=-/3432/33333333 emptyfields blankerror=31", None,
             self.read_block(b"", b"42", b"3333", b"\x31")),
            ("issue tracks=41/3432/- emptyfields blankerror=34 sentinels", None,
             self.read_block(b"%A?", b";42?", b"", b"\x34")),
            ("issue blank emptyfields blankerror=31", None, self.read_block(status=b"\x31")),
            ("issue emptyfields blankerror=31", b"42", self.read_block(b"OLD TRACK ONE", b"42", b"3333")),
            # A scripted answer, whatever the card holds: 37 digits and track 2 between
            # the other two tracks' markers.
            ("issue readblock=" + (self.read_block(t2=b"1" * 37)).hex(), None, self.read_block(t2=b"1" * 37)),
            ("issue readblock=1b731b01ff1b033f1c1b301b02", b"42", bytes.fromhex("1b731b01ff1b033f1c1b301b02")),
        ]:
            with self.subTest(line):
                self.script(line)
                port = self.open()
                if write:
                    port.send(write_block(t2=write))
                    port.receive(2)
                port.send(READ)
                self.assertEqual(port.receive(len(expected) + 1, 2.0), expected)
                self.assertIn("card read, track 2 ", " ".join(self.events()))
                port.close()
                self.ports.remove(port)

    def test_a_stack_of_cards_is_read_card_by_card(self):
        # A host sets the track format before each read: the next line's card.
        self.script("issue tracks=-/303031/-\nissue tracks=4142/303032/33333333\nissue blank\nissue same\n"
                    "issue tracks=-/303033/-")
        port = self.open()
        expected = [self.real_block(t2=b"001"), self.real_block(b"AB", b"002", b"3333", b"\x30"), self.real_block(),
                    self.real_block(), self.real_block(t2=b"003"), self.real_block(t2=b"003")]
        for block in expected:
            self.assertEqual(port.ask(BPI75), OK)
            port.send(b"\x1b\x72")
            self.assertEqual(port.receive(len(block) + 1, 5.0), block)

    def test_the_same_card_swiped_again_holds_what_was_written(self):
        # A self-test: the test card written, then read back by a host that sets the
        # track format first; then a blank card for a read.
        self.script("issue blank\nissue same\nissue blank emptyfields")
        port = self.open()
        self.prepare(port)
        self.assertEqual(port.ask(write_block(t2=b"1234567890")), OK)
        for block in (self.real_block(b"", b"1234567890", b""), self.read_block()):
            self.prepare(port)
            port.send(b"\x1b\x72")
            self.assertEqual(port.receive(len(block) + 1, 5.0), block)

    def test_a_held_read_waits_for_the_swipe_and_a_reset_cancels_it(self):
        self.script("hold")
        port = self.open()
        port.send(b"\x1b\x72")
        self.wait_for(lambda: "holding the card to read" in self.events())
        self.assertEqual(port.receive(1, 0.3), b"")
        self.late_swipe("")
        expected = self.real_block(b"OLD TRACK ONE", b"1111", b"3333", b"\x30")
        self.assertEqual(port.receive(len(expected), 2.0), expected)
        port.send(b"\x1b\x72" + RESET)
        self.wait_for(lambda: "reset cancels the waiting card" in self.events())
        self.late_swipe("")
        self.assertIn("swipe: no write waiting", self.events())

    def test_a_writer_may_refuse_the_read(self):
        for code in ("34", "41"):
            with self.subTest(code):
                self.script(f"issue refuseread={code}")
                port = self.open()
                self.assertEqual(port.ask(b"\x1b\x72"), bytes([0x1B, int(code, 16)]))
                port.close()
                self.ports.remove(port)

    def test_every_write_and_read_goes_to_the_card_in_hand_until_the_next_cards_settings(self):
        self.script("issue bad=39,31 blank\nstatus 31")
        port = self.open()
        port.ask(BPI75)
        # Bad swipes, then a good one, a read, and a test between tries: one card throughout.
        for status in (b"\x39", b"\x31", b"\x30"):
            self.assertEqual(port.ask(TEST), b"\x1b\x79")
            self.assertEqual(port.ask(write_block(t2=b"5")), b"\x1b" + status)
        port.send(b"\x1b\x72")
        self.assertEqual(port.receive(len(self.real_block(t2=b"5")), 2.0), self.real_block(t2=b"5"))
        self.assertEqual(port.ask(write_block(t2=b"6")), OK)  # written over: still that card
        # The next card's settings: the next line, a used card that fails with 31.
        self.assertEqual(port.ask(BPI75), OK)
        self.assertEqual(port.ask(write_block(t2=b"7")), b"\x1b\x31")
        port.send(b"\x1b\x72")
        expected = self.real_block(b"OLD TRACK ONE", b"1111", b"3333", b"\x30")
        self.assertEqual(port.receive(len(expected), 2.0), expected)
        cards = self.cards()
        self.assertEqual([c[1] for c in cards], ["39", "31", "30", "30", "31"])
        self.assertEqual([c[6] for c in cards], ["-", "-", "-", b"5".hex(), "1111".encode().hex()])
        self.assertEqual([c[9] for c in cards], ["-", "-", b"5".hex(), b"6".hex(), "1111".encode().hex()])

    def test_a_scripted_write_fault_comes_once_per_card(self):
        # Noise right behind the block; the host resets, reads the blank card back and writes again.
        self.script("issue waitnoise@write=35:0 blank\nissue")
        port = self.open()
        port.send(write_block(t2=b"5"))
        self.assertEqual(port.receive(1, 1.0), b"\x35")
        port.send(RESET + b"\x1b\x72")
        self.assertEqual(port.receive(len(self.real_block()), 2.0), self.real_block())
        self.assertEqual(port.ask(write_block(t2=b"5")), OK)
        self.assertEqual([c[9] for c in self.cards()], [b"5".hex()])

    def test_an_echoing_line_sends_back_what_it_hears(self):
        for line, answer in [("silent echo", TEST), ("issue echo", TEST + b"\x1b\x79")]:
            with self.subTest(line):
                self.script(line)
                port = self.open()
                self.assertEqual(port.ask(TEST, len(answer)), answer)
                self.assertEqual(port.receive(1, 0.2), b"")
                port.close()
                self.ports.remove(port)

    def test_a_reset_sent_on_its_own_is_answered_only_by_a_writer_that_acknowledges_it(self):
        # As a self-test asks: the reset alone, then a second of listening.
        for line, answer in [("issue", b""), ("issue resetack", OK), ("issue resetack=150", OK),
                             ("issue resetack=150:timer", OK)]:
            with self.subTest(line):
                self.script(line)
                port = self.open()
                started = time.monotonic()
                self.assertEqual(port.ask(RESET, 3, 1.0), answer)
                if answer:
                    self.assertGreaterEqual(time.monotonic() - started, 0.14 if "150" in line else 0.0)
                port.close()
                self.ports.remove(port)

    def test_a_garbled_status_and_a_lone_status_byte_while_waiting(self):
        for line, answer in [("issue garble@write=5a", b"\x1b\x5a"),
                             ("issue waitnoise@write=30:0", b"\x30\x1b\x30"),
                             ("issue waitnoise@write=3f:120", b"\x3f\x1b\x30")]:
            with self.subTest(line):
                self.script(line)
                port = self.open()
                started = time.monotonic()
                port.send(write_block(t2=b"8"))
                self.assertEqual(port.receive(1, 2.0), answer[:1])
                lone_at = time.monotonic() - started
                self.assertEqual(port.receive(len(answer) - 1, 2.0), answer[1:])
                if "waitnoise" in line:  # the card comes well after the lone byte
                    self.assertGreaterEqual(time.monotonic() - started - lone_at, 0.05)
                self.assertEqual(self.cards()[-1][9], b"8".hex())  # the card is written either way
                port.close()
                self.ports.remove(port)

    def test_the_line_is_first_in_first_out_a_late_reply_holds_back_the_next(self):
        self.script("issue slow@test=400")
        port = self.open()
        started = time.monotonic()
        port.send(TEST + BPI75)
        self.assertEqual(port.receive(4, 3.0), b"\x1b\x79" + OK)
        self.assertGreaterEqual(time.monotonic() - started, 0.39)
        self.assertEqual(self.traffic(("tx",)), [("tx", b"\x1b\x79"), ("tx", OK)])

    def test_a_writer_acknowledges_the_reset_at_once_or_late(self):
        # The test right behind the reset: a late acknowledgement holds back its answer,
        # unless the firmware sends it on a timer of its own, after that answer.
        for line, answer, late in [("issue resetack", OK + b"\x1b\x79", 0.0),
                                   ("issue resetack=150", OK + b"\x1b\x79", 0.14),
                                   ("issue resetack=150:timer", b"\x1b\x79" + OK, 0.14)]:
            with self.subTest(line):
                self.script(line)
                port = self.open()
                started = time.monotonic()
                port.send(RESET + TEST)
                self.assertEqual(port.receive(4, 3.0), answer)
                self.assertGreaterEqual(time.monotonic() - started, late)
                port.send(write_block(t2=b"5") + RESET)  # every reset, a cancelling one too
                self.assertEqual(port.receive(2, 3.0), OK)
                self.assertEqual(self.cards(), [])
                port.close()
                self.ports.remove(port)

    def test_two_statuses_back_to_back_contradict_each_other(self):
        for line, answer, written in [("issue contra@write=39", b"\x1b\x39" + OK, True),
                                      ("status 39 contra@write=30", OK + b"\x1b\x39", False),
                                      ("issue contra@write=31:after", OK + b"\x1b\x31", True),
                                      ("status 31 contra@write=30:after", b"\x1b\x31" + OK, False)]:
            with self.subTest(line):
                self.script(line)
                port = self.open()
                self.assertEqual(port.ask(write_block(t2=b"42"), 4), answer)
                self.assertEqual(port.receive(1, 0.2), b"")
                self.assertEqual(self.cards()[0][9], b"42".hex() if written else "1111".encode().hex())
                port.close()
                self.ports.remove(port)

    def test_a_noise_1b_and_a_noise_status_far_apart_before_the_card(self):
        self.script("issue waitnoise@write=1b:300,30:1200")
        port = self.open()
        port.send(write_block(t2=b"42"))
        self.assertEqual(port.receive(1, 3.0), b"\x1b")
        self.assertEqual(port.receive(1, 3.0), b"\x30")
        # How far apart the writer sent them, by its own clock: this test's process
        # may be late to read the first on a busy machine.
        sent = [float(at) for at, kind, detail in self.log("bytes.log") if kind == "tx" and detail in ("1b", "30")]
        self.assertEqual(len(sent), 2)
        self.assertGreaterEqual(sent[1] - sent[0], 0.8)
        self.assertEqual(self.cards(), [])  # no card yet: both bytes were noise
        self.assertEqual(port.receive(2, 3.0), OK)
        self.assertEqual(self.cards()[0][9], b"42".hex())

    def test_a_read_fails_or_breaks_while_the_card_carries_the_number(self):
        full = self.read_block(b"OLD TRACK ONE", b"42", b"3333")
        framed = self.read_block(b"%OLD TRACK ONE?", b";42?", b";3333?")
        for line, expected in [
            ("issue readerror@read", self.real_block(b"OLD TRACK ONE", None, b"3333")),
            ("issue readerror@read=39 nosentinels", self.read_block(b"OLD TRACK ONE", b"\x1b\x2a", b"3333", b"\x39")),
            ("issue readerror@read emptyfields", self.read_block(b"OLD TRACK ONE", b"", b"3333", b"\x31")),
            ("issue readerror@read=39 emptyfields sentinels",
             self.read_block(b"%OLD TRACK ONE?", b"", b";3333?", b"\x39")),
            ("issue cut@read=9", framed[:9]),
            ("issue cut@read=0", b""),
            ("issue drop@read=20 nosentinels", full[:20] + full[21:]),  # a digit of the number
            ("issue drop@read=21", framed[:21] + framed[22:]),  # its start sentinel
        ]:
            with self.subTest(line):
                self.script(line)
                port = self.open()
                self.assertEqual(port.ask(write_block(t2=b"42")), OK)
                port.send(b"\x1b\x72")
                self.assertEqual(port.receive(len(full) + 8, 1.0), expected)
                self.assertIn("card read, track 2 " + b"42".hex(), self.events())
                self.assertEqual(self.cards()[-1][9], b"42".hex())
                port.close()
                self.ports.remove(port)

    def test_cut_and_dropped_bytes_of_a_reply(self):
        for line, command, answer, written in [("issue cut@write=0", write_block(t2=b"42"), b"", True),
                                               ("issue cut@write=1", write_block(t2=b"42"), b"\x1b", True),
                                               ("issue cut@bpc=3", BPC, OK + b"\x07", False),
                                               ("issue drop@bpc=1", BPC, b"\x1b\x07\x05\x05", False)]:
            with self.subTest(line):
                self.script(line)
                port = self.open()
                self.assertEqual(port.ask(command, 5, 0.5), answer)
                self.assertEqual(len(self.cards()), int(written))
                port.close()
                self.ports.remove(port)

    def test_the_link_dies_at_any_byte_and_a_writer_on_its_own_power_keeps_waiting(self):
        # (script, what the host sends, what it gets before the end of file, written at once)
        for line, command, answer, written in [
            ("issue die@write=1", write_block(t2=b"42"), b"\x1b", True),   # the card went through
            ("issue die@write", write_block(t2=b"42"), None, True),
            ("issue die@bpc=2", BPC, OK, False),
            ("hold die@write=command", write_block(t2=b"42"), None, False),  # armed, the link gone
            ("hold die@reset", write_block(t2=b"42") + RESET, None, False),  # the reset never arrives
        ]:
            with self.subTest(line):
                self.script(line)
                port = self.open()
                port.send(command)
                self.assertEqual(port.receive(8, 3.0), answer)
                self.wait_for(lambda: self.events()[-1].startswith("plugged in at "))
                self.assertIn("the link dies", self.events())
                self.assertEqual(len(self.cards()), int(written))
                fresh = self.open()
                self.assertEqual(fresh.ask(TEST), b"\x1b\x79")  # the new link serves the next call
                if line.startswith("hold"):  # still armed: the card swiped now is written, unheard
                    self.late_swipe()
                    self.assertEqual(self.cards()[0][9], b"42".hex())
                    self.assertIn("its status is lost with the link", self.events())
                    self.assertEqual(fresh.receive(1, 0.3), b"")
                for each in (port, fresh):
                    each.close()
                    self.ports.remove(each)

    def test_a_link_that_dies_after_bytes_nobody_reads_dies_before_the_next_card(self):
        self.script("issue die@write=1")
        port = self.open()
        port.send(write_block(t2=b"42"))
        self.wait_for(lambda: "card 1 swiped" in self.events())
        self.script("issue")  # the host never read the 1B
        self.assertIsNone(port.receive(1, 3.0))  # that link is gone
        fresh = self.open()
        self.assertEqual(fresh.ask(TEST), b"\x1b\x79")
        time.sleep(DELIVERY_WAIT)
        self.assertEqual(fresh.ask(TEST), b"\x1b\x79")  # and the new one stays
        self.assertNotIn("the link dies", self.events())

    def late_swipe(self, status="30"):
        path = os.path.join(self.control, "swipe")
        with open(path + ".tmp", "w") as f:
            f.write(status)
        os.replace(path + ".tmp", path)
        self.wait_for(lambda: not os.path.exists(path))

    def test_chaos_lines_draw_the_same_faults_from_the_same_seed(self):
        def run():
            self.script("issue chaos=12345 rate=50")
            port = self.open()
            for _ in range(3):
                self.prepare_loosely(port)
                port.send(write_block(t2=b"1"))
                port.receive(8, 0.7)
            port.close()
            self.ports.remove(port)
            return [e for e in self.events() if e.startswith("fault ")]
        first = run()
        self.assertGreater(len(first), 3)
        self.assertEqual(run(), first)

    def prepare_loosely(self, port):
        for command in (RESET, TEST, HICO, BPI75, BPC, ZEROS):
            port.send(command)
            port.receive(8, 0.7 if command != RESET else 0.15)


class ChaosDrawTest(unittest.TestCase):
    def draws(self, hard, rounds=2000):
        rng = random.Random(1)
        return [virtual_writer.Fault.draw(rng, exchange, hard, 2 if exchange != "read" else 30, (10, 18))
                for exchange in sorted(virtual_writer.REPLYING | {"reset"}) for _ in range(rounds)]

    def test_draws_fit_their_exchange_and_cover_the_whole_byte_range(self):
        for hard in (False, True):
            with self.subTest(hard=hard):
                seen, noise = set(), set()
                for fault in self.draws(hard):
                    seen.add(fault.name)
                    self.assertIn(fault.name, virtual_writer.chaos_faults(fault.exchange, hard))
                    if fault.name != "single":  # an option of its own, single=R
                        self.assertEqual(str(virtual_writer.Fault.parse(str(fault))), str(fault))
                    if fault.name in virtual_writer.NOISY:
                        noise.add(fault.arg)
                    if fault.name == "waitnoise":
                        noise.update(byte for byte, _ in fault.arg)
                expected = set(virtual_writer.FAULTS) | {"single"}
                self.assertEqual(seen, expected | set(virtual_writer.HARD_FAULTS) if hard else expected)
                self.assertEqual(noise, set(range(256)))  # 1B and 30-3F among them

    def test_only_a_hard_line_draws_what_only_the_card_can_settle(self):
        def late(fault):
            return fault.name == "slow" and fault.arg > 500
        classic, hard = self.draws(False), self.draws(True)
        for name, where in [("cut", "write"), ("drop", "read"), ("die", "write"), ("contra", "write"),
                            ("readerror", "read")]:
            self.assertFalse(any(f.name == name for f in classic), name)
            self.assertTrue(any(f.name == name and f.exchange == where for f in hard), name)
        self.assertFalse(any(late(f) for f in classic))
        self.assertTrue(any(late(f) and f.arg > 1000 for f in hard))
        # A 1B, then a status byte far behind it, in the wait for the swipe.
        self.assertTrue(any(f.name == "waitnoise" and len(f.arg) == 2 and f.arg[0][0] == 0x1B
                            and 0x30 <= f.arg[1][0] <= 0x3F and f.arg[1][1] - f.arg[0][1] > 1.0 for f in hard))
        # A byte lost from a read falls in track 2 (bytes 10 to 17 here), a die is at any byte.
        self.assertEqual({f.arg for f in hard if f.name == "drop" and f.exchange == "read"}, set(range(10, 18)))
        self.assertEqual({f.arg for f in hard if f.name == "die" and f.exchange == "write"}, {"command", 0, 1})

    def test_split_command(self):
        for buf, split in [
            (b"\x1b\x61\x1b", ("reset", b"\x1b\x61", b"\x1b")),
            (b"\x1b\x6f\x07\x05", None),
            (b"\x1b\x7a\x3d\x16\x1b\x65", ("zeros", b"\x1b\x7a\x3d\x16", b"\x1b\x65")),
            (write_block(t2=b"1") + b"\x1b", ("write", write_block(t2=b"1"), b"\x1b")),
            (b"\x1b\x77\x1b\x73", None),
            (b"\x00\x7f\x1b\x65", ("stray", b"\x00\x7f", b"\x1b\x65")),
            (b"\x1b\x99", ("unknown", b"\x1b\x99", b"")),
        ]:
            with self.subTest(buf.hex()):
                self.assertEqual(virtual_writer.split_command(buf), split)

    def test_bad_fault_words_are_refused(self):
        for word in ("deaf@test", "waitnoise@bpi", "lost1b@reset", "before@test=1ff", "lost1b@test=3", "slow@nothing",
                     "refuseread=30", "bad=1ff", "waitnoise@write=35:x", "contra@read=30", "contra@write=40",
                     "contra@write=39:later", "readerror@write", "readerror@read=30", "cut@test=-1", "die@test=x",
                     "resetack=x", "resetack=150:later", "resetack=:timer", "tracks=-/31", "tracks=-/3/-",
                     "tracks=-/3b/-", "tracks=61/-/-", "tracks=-//-", "tracks=-/1b/-", "blankerror=30",
                     "blankerror=40", "readblock=", "readblock=1b7", "same=1", "tracks=-/**/-", "tracks=*/*",
                     "cleanread=30", "emptyfields=1", "nosentinels=1"):
            with self.subTest(word), self.assertRaises(ValueError):
                virtual_writer.parse_script(f"issue {word}", 9600)


if __name__ == "__main__":
    unittest.main()
