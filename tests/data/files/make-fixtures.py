#!/usr/bin/env python3
"""Writes the capture fixtures of the file and CLI tests into this folder,
from the frames of res/samples/make-sample.py (standard library only):

  mixed.pcap      every sample frame
  mixed.pcapng    the same frames as pcapng blocks (SHB, IDB, EPB)
  mixed.Net       the same frames as a capture file (receive times in UTC)
  corrupt.Net     good records around records of length 0, 1515 and -3,
                  a row count above the records, and a short last record
  truncated.pcap  mixed.pcap cut inside its last frame
  long.pcap       frames of 1515 and 9000 bytes (cut to 1514 when read)
  short-header.Net  five bytes: less than a capture file's header
"""
import importlib.util
import os
import struct
import time

HERE = os.path.dirname(os.path.abspath(__file__))
found = importlib.util.spec_from_file_location(
    "make_sample", os.path.join(HERE, "..", "..", "..", "res", "samples", "make-sample.py"))
sample = importlib.util.module_from_spec(found)
found.loader.exec_module(sample)

RECORD = 6084


def receive_time(sec, usec):
    return time.strftime("%Y/%m/%d %H:%M:%S", time.gmtime(sec)) + ".%03d" % (usec // 1000)


def net_header(row_count, title):
    return struct.pack("<h", row_count) + title.encode("ascii").ljust(256, b"\0")


def net_record(frame, length, text):
    return frame.ljust(6056, b"\0")[:6056] + struct.pack("<h", length) + text.encode("ascii").ljust(26, b"\0")


def write_pcapng(path, timed):
    def block(kind, body):
        body += b"\0" * (-len(body) % 4)
        total = len(body) + 12
        return struct.pack("<II", kind, total) + body + struct.pack("<I", total)

    with open(path, "wb") as f:
        f.write(block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1)))
        f.write(block(1, struct.pack("<HHI", 1, 0, 0)))
        for sec, usec, frame in timed:
            ts = sec * 1000000 + usec
            f.write(block(6, struct.pack("<IIIII", 0, ts >> 32, ts & 0xFFFFFFFF, len(frame), len(frame)) + frame))


def main():
    timed = sample.timed_frames()
    out = lambda name: os.path.join(HERE, name)
    sample.write_pcap(out("mixed.pcap"), timed)
    write_pcapng(out("mixed.pcapng"), timed)
    with open(out("mixed.Net"), "wb") as f:
        f.write(net_header(len(timed), "Mixed sample, File Name = mixed.Net"))
        for sec, usec, frame in timed:
            f.write(net_record(frame, len(frame), receive_time(sec, usec)))
    with open(out("corrupt.Net"), "wb") as f:
        f.write(net_header(20, "Corrupt records"))
        lengths = [None, 0, None, 1515, -3, None, None]
        for i, length in enumerate(lengths):
            sec, usec, frame = timed[i]
            f.write(net_record(frame, len(frame) if length is None else length, receive_time(sec, usec)))
        sec, usec, frame = timed[len(lengths)]
        f.write(net_record(frame, len(frame), receive_time(sec, usec))[:RECORD // 2])
    with open(out("mixed.pcap"), "rb") as f:
        data = f.read()
    with open(out("truncated.pcap"), "wb") as f:
        f.write(data[:-700])  # the last frame has 1514 bytes
    with open(out("short-header.Net"), "wb") as f:
        f.write(b"\x01\x00abc")
    sec, usec, frame = timed[6]
    sample.write_pcap(out("long.pcap"), [(sec, usec, frame + bytes(1515 - len(frame))), (sec + 1, 0, frame),
                                        (sec + 2, 0, frame + bytes(9000 - len(frame)))])


if __name__ == "__main__":
    main()
