#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into seeds/ from the sample
frames (res/samples/make-sample.py), the fixture writers
(tests/data/files/make-fixtures.py), the shipped protocol definitions
(Protocol/) and the sample IP configuration report
(tests/data/ipconfig/). Standard library only."""
import importlib.util
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def load(name, path):
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


fixtures = load("make_fixtures", os.path.join(HERE, "..", "data", "files", "make-fixtures.py"))
sample = fixtures.sample


def main():
    seeds = os.path.join(HERE, "seeds")
    # Seeds are written over, never removed: seeds/pcap also holds files
    # made by hand (several sections, several links, far-off times).
    for d in ("netfile", "pcap", "rows", "prodefs", "portmap", "filterfiles", "ipconfig"):
        os.makedirs(os.path.join(seeds, d), exist_ok=True)
    timed = sample.timed_frames()
    small = [t for t in timed if len(t[2]) <= 100][:4]
    with open(os.path.join(seeds, "netfile", "two-records.Net"), "wb") as f:
        f.write(fixtures.net_header(5, "Seed, File Name = seed.Net"))
        for sec, usec, frame in small[:2]:
            f.write(fixtures.net_record(frame, len(frame), fixtures.receive_time(sec, usec)))
    with open(os.path.join(seeds, "netfile", "corrupt-record.Net"), "wb") as f:
        f.write(fixtures.net_header(3, "Seed"))
        sec, usec, frame = small[2]
        f.write(fixtures.net_record(frame, 0, fixtures.receive_time(sec, usec)))
        f.write(fixtures.net_record(frame, len(frame), fixtures.receive_time(sec, usec))[:3000])
    sample.write_pcap(os.path.join(seeds, "pcap", "small.pcap"), timed[:8])
    fixtures.write_pcapng(os.path.join(seeds, "pcap", "small.pcapng"), timed[8:14])
    for i, (_, _, frame) in enumerate(timed):
        with open(os.path.join(seeds, "rows", "frame-%02d" % (i + 1)), "wb") as f:
            f.write(frame)

    definition_seeds(os.path.join(seeds, "prodefs"))
    port_map_seeds(os.path.join(seeds, "portmap"))
    filter_file_seeds(os.path.join(seeds, "filterfiles"))
    shutil.copy(os.path.join(HERE, "..", "data", "ipconfig", "two_adapters.txt"),
                os.path.join(seeds, "ipconfig", "two-adapters.txt"))


def definition_seeds(out):
    """Every shipped .Pro file behind the byte that makes fuzz_prodefs put it
    in its own place (files in file-name order)."""
    folder = os.path.join(HERE, "..", "..", "Protocol")
    names = sorted(n for n in os.listdir(folder) if n.endswith(".Pro"))
    for i, name in enumerate(names):
        with open(os.path.join(folder, name), "rb") as f:
            text = f.read()
        with open(os.path.join(out, "%02d-%s" % (i, name.replace("'", "_"))), "wb") as f:
            f.write(bytes([i]) + text)


def port_record(port, name):
    return struct.pack("<H", port) + name.encode("ascii").ljust(10, b"\0")[:10]


def port_map_seeds(out):
    with open(os.path.join(out, "moved.Con"), "wb") as f:
        f.write(port_record(8080, "HTTP") + port_record(69, "TFTP") + port_record(5353, "DNS"))
    with open(os.path.join(out, "long-name-and-short-tail.Con"), "wb") as f:
        f.write(port_record(21, "FTPXXXXXXX") + port_record(110, "POP3") + b"\x19\x00SM")


def filter_record(k, tab, direction, item1, item2):
    """Record k of a list file (see src/filter/FilterFiles.h)."""
    r = bytearray(342)
    r[0:2] = struct.pack("<h", tab)
    r[2 + 4 * k:2 + 4 * k + len(direction)] = direction.encode("ascii")
    r[42 + 15 * k:42 + 15 * k + min(15, len(item1))] = item1.encode("ascii")[:15]
    r[192 + 15 * k:192 + 15 * k + min(15, len(item2))] = item2.encode("ascii")[:15]
    return bytes(r)


def tree_record(image, text):
    return struct.pack("<h", image) + text.encode("ascii").ljust(10, b"\0")[:10]


def piece(which, data):
    """One piece of a fuzz_filterfiles input: the file, the length, the bytes."""
    return bytes([which]) + struct.pack("<H", len(data)) + data


def filter_file_seeds(out):
    mac = filter_record(0, 0, "<->", "00-E0-4C-12-34-56", "FF-FF-FF-FF-FF-FF")
    ip = filter_record(0, 1, "-->", "192.168.1.20", "10.0.0.7") + filter_record(1, 1, "<--", "3232235796", "")
    port = filter_record(0, 2, "<->", "80", "8080") + filter_record(1, 2, "-->", "53", "")
    tree = tree_record(2, "IP") + tree_record(2, "TCP") + tree_record(1, "HTTP") + tree_record(1, "ICMP")
    with open(os.path.join(out, "every-file"), "wb") as f:
        f.write(piece(0, mac) + piece(1, ip) + piece(2, port) + piece(3, tree))
    with open(os.path.join(out, "ip-rows"), "wb") as f:
        f.write(piece(1, ip))
    with open(os.path.join(out, "tree-only"), "wb") as f:
        f.write(piece(3, tree))


if __name__ == "__main__":
    main()
