"""The virtual writer, driven through its pty link as the card-writer library drives it."""

import os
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

RESET, TEST, HICO, LOCO = b"\x1b\x61", b"\x1b\x65", b"\x1b\x78", b"\x1b\x79"
BPI75, BPC = b"\x1b\x62\x4b", b"\x1b\x6f\x07\x05\x05"
OK = b"\x1b\x30"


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
        number, status, coercivity, bpi, bpc, *tracks = card[0]
        self.assertEqual((number, status, coercivity, bpi, bpc), ("1", "30", "H", "4b", "070505"))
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
        answers = [port.ask(write_block(t2=b"%d" % n)) for n in range(5)]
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


if __name__ == "__main__":
    unittest.main()
