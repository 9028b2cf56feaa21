#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

The seeds are replies of the simulated BMU (bmu-sim, started here on
127.0.0.1 and ended by its pid) and the golden page of tests/data, put into
the input layout each fuzz target reads (see the comment at the top of each
fuzz_<name>.cpp).

    fuzz/make_corpus.py build/bin/bmu-sim
"""
import os
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
GOLDEN_PAGE = os.path.join(HERE, "..", "tests", "data", "bmu_page.bin")


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(hex_text):
    body = bytes.fromhex(hex_text)
    c = crc16(body)
    return body + bytes([c & 0xFF, c >> 8])


def reply_length(buf):
    if len(buf) < 2:
        return None
    if buf[1] == 0x03:
        return 5 + buf[2] if len(buf) >= 3 else None
    if buf[1] == 0x10:
        return 8
    return 5


class Sim:
    def __init__(self, program, profile, extra=()):
        self.proc = subprocess.Popen([program, "--port", "0", "--profile", profile, *extra],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        port = int(line.strip().rsplit(":", 1)[1])
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)

    def ask(self, request):
        self.sock.sendall(request)
        buf = b""
        while True:
            n = reply_length(buf)
            if n is not None and len(buf) >= n:
                return buf[:n]
            buf += self.sock.recv(4096)

    def mailbox(self, select, poll, window, reads):
        self.ask(select)
        for _ in range(100):
            if self.ask(poll)[3:5] == b"\x88\x01":
                break
            time.sleep(0.05)
        return [self.ask(window) for _ in range(reads)]

    def close(self):
        self.sock.close()
        self.proc.terminate()  # the simulator started above, by its pid
        self.proc.wait()


def deliveries(frames):
    out = b""
    for f in frames:
        out += bytes([len(f)]) + f
    return out


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def history_page(chunks):
    page = b""
    for step, reply in enumerate(chunks, start=1):
        page += reply[5:5 + (128 if step < 5 else 88)]
    return page


def bms_block(chunks):
    block = b""
    for step, reply in enumerate(chunks, start=1):
        block += reply[5:5 + (128 if step < 4 else 36)]
    return block


def health_seeds(program):
    """The health check's input: flags, the system block, the BMS blocks and log pages."""
    for profile, count, passes in (("hv-unhealthy", 2, True), ("lv", 3, False)):
        sim = Sim(program, profile)
        first = sim.ask(frame("010300000066"))
        second = sim.ask(frame("010305000019"))
        data = bytes([count | (4 if passes else 0)]) + first[:41] + second[3:43]
        for n in range(1, count + 1):
            select = frame("0110055000020400%02X8100" % n)
            data += bms_block(sim.mailbox(select, frame("010305510001"), frame("010305580041"), 4))
            if passes:
                sim.ask(frame("011001000003064B564D525400"))  # the second pass: module 5's cells
                data += bms_block(sim.mailbox(select, frame("010305510001"), frame("010305580041"), 4))
        for device in (0, 1):
            log = sim.mailbox(frame("011005A00002040%03X8100" % device), frame("010305A10001"),
                              frame("010305A80041"), 5)
            data += bytes([device]) + history_page(log)
        sim.close()
        write("fuzz_healthcheck", profile, data)


def refusals(program, refresh1, refresh2):
    # Refusals as bmu-sim's exception switch gives them: the refresh's second
    # read, the configuration write, the second BMS status poll and every
    # history poll (with a code of no meaning).
    switches = ["0500:04", "10@0010:03", "03@0551#2:06", "03@05A1:2A"]
    sim = Sim(program, "hv", [arg for s in switches for arg in ("--exception", s)])
    first = sim.ask(refresh1)
    refused_read = sim.ask(refresh2)
    refused_write = sim.ask(frame("011000100003060a050101 0100".replace(" ", "")))
    poll = frame("010305510001")
    served_poll = sim.ask(poll)
    refused_poll = sim.ask(poll)
    unknown_code = sim.ask(frame("010305A10001"))
    sim.close()
    # One delivery each, then a refusal coalesced with the reply before it,
    # then a refusal cut in two.
    write("fuzz_framecutter", "exception_replies",
          b"\x00" + deliveries([first, refused_read, refused_write, served_poll + refused_poll,
                                unknown_code[:2], unknown_code[2:]]))
    write("fuzz_simexception", "switches", "\n".join(switches).encode() + b"\x00" + refresh2)
    write("fuzz_simexception", "nth_packet", b"10@0x05F7#2:0b\x00" + frame("011005F7000304000100000000"))
    write("fuzz_simexception", "refused_texts", b"0500\n06@0500:04\n0500#0:04\n0500:00\x00")


def main(program):
    refresh1 = frame("010300000066")
    refresh2 = frame("010305000019")
    config_read = frame("010300100003")
    for profile, type_text in (("hv", b"RXA"), ("lv", b"RYB"), ("hv-rxb", b"RXB"), ("hv-alarm", b"RXA")):
        sim = Sim(program, profile)
        first = sim.ask(refresh1)
        second = sim.ask(refresh2)
        config = sim.ask(config_read)
        bms = sim.mailbox(frame("011005500002040001 8100".replace(" ", "")), frame("010305510001"),
                          frame("010305580041"), 4)
        bmu_log = sim.mailbox(frame("011005A00002040000 8100".replace(" ", "")), frame("010305A10001"),
                              frame("010305A80041"), 5)
        bms_log = sim.mailbox(frame("011005A00002040001 8100".replace(" ", "")), frame("010305A10001"),
                              frame("010305A80041"), 5)
        exception = sim.ask(frame("010300660001"))
        echo = sim.ask(frame("011000100003060a050101 0100".replace(" ", "")))
        sim.close()

        hv = profile.startswith("hv")
        write("fuzz_framecutter", profile + "_replies", b"\x00" + deliveries([first, second, config, echo, exception]))
        write("fuzz_framecutter", profile + "_bms_replies", b"\x00" + deliveries(bms))
        write("fuzz_sysinfo", profile + "_block", first[:41] + second[3:43])
        write("fuzz_configuration", profile + "_read_reply", bytes([1 if hv else 0]) + config)
        write("fuzz_bmsblock", profile + "_pass0", type_text + b"\x00" + deliveries([b""] + bms + [b""]))
        bmu_page = history_page(bmu_log)
        bms_page = history_page(bms_log)
        write("fuzz_bmurecords", profile + "_page", bytes([1 if hv else 0]) + bmu_page)
        write("fuzz_bmurecords", profile + "_chunks", bytes([3 if hv else 2]) + deliveries([b""] + bmu_log + [b""]))
        write("fuzz_bmsrecords", profile + "_page", b"\x00" + bms_page)
        # One translated row per decoder: the first record of each page.
        write("fuzz_bmurecords", profile + "_details",
              bytes([5 if hv else 6]) + bmu_page[0:1] + bmu_page[7:30])
        write("fuzz_bmsrecords", profile + "_details", bytes([3 if hv else 2]) + bms_page[0:1] + bms_page[7:30])

    refusals(program, refresh1, refresh2)

    requests = [frame("010300000066"), frame("011005A00002040003 8100".replace(" ", "")), frame("010300100003")]
    write("fuzz_framecutter", "requests", b"\x01" + deliveries(requests))
    write("fuzz_framecutter", "cut_off_then_whole", b"\x00" + deliveries([bytes.fromhex("0103060010"),
                                                                            frame("0103028801")]))
    for name, text in (("refresh", "01 03 00 00 00 66 C5 E0"), ("history_request", "01 10 05 A0 00 02 04 0001 81 00"),
                       ("config_write", "01 10 00 10 00 03 06 0f 0f 01 01 01 00 ")):
        write("fuzz_hexcommand", name, b"\x00" + text.encode())
    write("fuzz_hexcommand", "utf16_frame", b"\x02" + "01 03 05 A8 00 41 04 D6".encode("utf-16-le"))
    write("fuzz_configuration", "typed_units", b"\x02\x05\x01\x01\x01" + b"12")
    with open(GOLDEN_PAGE, "rb") as f:
        write("fuzz_bmurecords", "golden_page", b"\x01" + f.read())
    health_seeds(program)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bin", "bmu-sim"))
