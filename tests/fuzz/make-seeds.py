#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into seeds/ from the sample
frames (res/samples/make-sample.py) and the fixture writers
(tests/data/files/make-fixtures.py). Standard library only."""
import importlib.util
import os
import shutil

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
    shutil.rmtree(seeds, ignore_errors=True)
    for d in ("netfile", "pcap", "rows"):
        os.makedirs(os.path.join(seeds, d))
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


if __name__ == "__main__":
    main()
