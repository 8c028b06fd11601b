#!/usr/bin/python3
"""Reads the csv, json and ek output of tramlet-cli list, stats and decode
back with Python's csv and json modules and compares it, field by field,
with the tsv output of the same command. The fields json adds to a listed
row (time, Ethernet and IP addresses, IP protocol, ports) are compared with
what this script reads from the pcap file's own bytes.

usage: cli_formats_check.py CLI RUNDIR FILE...
  Prints every difference found and exits 1 when there is one. A FILE named
  "crafted" is a small pcap written here: texts with a comma, quotes, control
  characters, CP950 text and bytes that are not CP950.
"""
import csv
import datetime
import io
import ipaddress
import json
import os
import struct
import subprocess
import sys
import tempfile

LIST_KEYS = ["number", "destination", "source", "length", "summary", "rel_time", "delta_time", "receive_time"]
STATS_KEYS = {
    "hosts": ["address", "in_packets", "in_bytes", "out_packets", "out_bytes", "total_packets", "total_bytes"],
    "ports": ["port_number", "in_packets", "in_bytes", "out_packets", "out_bytes", "total_packets", "total_bytes"],
    "protocols": ["protocol", "packets", "bytes"],
}
DECODE_KEYS = ["frame", "line", "level", "text", "start", "end"]

problems = []


def problem(where, text):
    if len(problems) < 40:
        problems.append(f"{where}: {text}")


def run(cli, rundir, args):
    p = subprocess.run([cli] + args, cwd=rundir, capture_output=True, env={**os.environ, "TZ": "UTC"})
    return p.returncode, p.stdout


def unescape(text, where):
    """The text a tsv column stands for (\\t \\r \\n \\\\ \\xNN undone)."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = text[i + 1 : i + 2]
        if n in ("t", "r", "n", "\\"):
            out.append({"t": "\t", "r": "\r", "n": "\n", "\\": "\\"}[n])
            i += 2
        elif n == "x":
            out.append(chr(int(text[i + 2 : i + 4], 16)))
            i += 4
        else:
            problem(where, f"stray backslash in tsv text {text!r}")
            return text
    return "".join(out)


def tsv_rows(data, where):
    text = data.decode("utf-8")
    if text and not text.endswith("\n"):
        problem(where, "tsv output does not end with a line end")
    return [[unescape(c, where) for c in line.split("\t")] for line in text.split("\n")[:-1]]


def csv_rows(data, where):
    text = data.decode("utf-8")  # strict: the output must be valid UTF-8
    if not text.endswith("\r\n"):
        problem(where, "csv output does not end with CRLF")
    return list(csv.reader(io.StringIO(text, newline=""), strict=True))


def json_lines(data, where):
    text = data.decode("utf-8")
    for ch in text:
        if 0x80 <= ord(ch) <= 0x9F or (ord(ch) < 0x20 and ch != "\n") or ord(ch) == 0x7F:
            problem(where, f"raw control character U+{ord(ch):04X} in json output")
            break
    if text and not text.endswith("\n"):
        problem(where, "json output does not end with a line end")
    return [json.loads(line) for line in text.split("\n")[:-1]]


def as_text(value):
    return "" if value is None else str(value)


def check_command(cli, rundir, args, keys, where):
    """Every form of one command against its tsv rows; the json objects."""
    status, tsv = run(cli, rundir, args)
    status2, tsv2 = run(cli, rundir, args + ["--format", "tsv"])
    if status != 0 or status2 != 0:
        problem(where, f"status {status} / {status2}")
        return []
    if tsv != tsv2:
        problem(where, "--format tsv differs from the default output")
    expected = tsv_rows(tsv, where)

    _, out = run(cli, rundir, args + ["--format", "csv"])
    rows = csv_rows(out, where + " csv")
    if not rows or rows[0] != keys:
        problem(where + " csv", f"header {rows[:1]}")
    if rows[1:] != expected:
        for k, (got, want) in enumerate(zip(rows[1:], expected)):
            if got != want:
                problem(where + " csv", f"record {k + 1}: {got} != {want}")
                break
        if len(rows) - 1 != len(expected):
            problem(where + " csv", f"{len(rows) - 1} records, tsv has {len(expected)}")

    _, out = run(cli, rundir, args + ["--format", "json"])
    objects = json_lines(out, where + " json")
    if len(objects) != len(expected):
        problem(where + " json", f"{len(objects)} objects, tsv has {len(expected)}")
    for k, (obj, want) in enumerate(zip(objects, expected)):
        if list(obj)[: len(keys)] != keys:
            problem(where + " json", f"object {k + 1} keys {list(obj)}")
            break
        got = [as_text(obj[key]) for key in keys]
        if got != want:
            problem(where + " json", f"object {k + 1}: {got} != {want}")
            break

    for index, extra in (("tramlet", []), ("caps-2026.12", ["--index", "caps-2026.12"])):
        _, out = run(cli, rundir, args + ["--format", "ek"] + extra)
        lines = json_lines(out, where + " ek")
        if lines[0::2] != [{"index": {"_index": index}}] * len(objects) or lines[1::2] != objects:
            problem(where + " ek", "not an index line before each json object")
    return objects


# ---- the fields of a frame, read here from the pcap file's bytes ----


def pcap_frames(path):
    """(seconds, microseconds, bytes) of each non-empty record, cut to 1514."""
    with open(path, "rb") as f:
        data = f.read()
    magic = data[:4]
    if magic not in (b"\xd4\xc3\xb2\xa1", b"\xa1\xb2\xc3\xd4", b"\x4d\x3c\xb2\xa1", b"\xa1\xb2\x3c\x4d"):
        return None
    endian = "<" if magic[0] in (0xD4, 0x4D) else ">"
    nano = magic in (b"\x4d\x3c\xb2\xa1", b"\xa1\xb2\x3c\x4d")
    frames, at = [], 24
    while at + 16 <= len(data):
        sec, frac, incl, _ = struct.unpack(endian + "IIII", data[at : at + 16])
        body = data[at + 16 : at + 16 + incl]
        at += 16 + incl
        if body:
            frames.append((sec, frac // 1000 if nano else frac, body[:1514]))
    return frames


def mac(b):
    return ":".join(f"{x:02x}" for x in b)


def expected_fields(sec, usec, frame):
    """The fields json should add for a frame, and whether this reader follows
    the frame's layout (where it does not, the IP fields stay unchecked)."""
    f = {"time_us": sec * 1000000 + usec}
    if len(frame) < 14:
        return f, True
    f["eth_dst"], f["eth_src"] = mac(frame[0:6]), mac(frame[6:12])
    first = struct.unpack(">H", frame[12:14])[0]
    if first >= 0x600:
        f["eth_type"] = first
    at, kind = 12, first
    while kind in (0x8100, 0x88A8, 0x9100) and at + 6 <= len(frame):
        at += 4
        kind = struct.unpack(">H", frame[at : at + 2])[0]
    at += 2
    if kind == 0x0800 and len(frame) >= at + 20:
        ihl = (frame[at] & 0x0F) * 4
        f["ip_src"] = str(ipaddress.IPv4Address(frame[at + 12 : at + 16]))
        f["ip_dst"] = str(ipaddress.IPv4Address(frame[at + 16 : at + 20]))
        proto = f["ip_proto"] = frame[at + 9]
        fragment = struct.unpack(">H", frame[at + 6 : at + 8])[0] & 0x1FFF
        transport = at + max(ihl, 20)
        if proto in (6, 17) and fragment == 0 and len(frame) >= transport + 4:
            f["src_port"], f["dst_port"] = struct.unpack(">HH", frame[transport : transport + 4])
        return f, True
    if kind == 0x86DD and len(frame) >= at + 40:
        f["ip_src"] = str(ipaddress.IPv6Address(frame[at + 8 : at + 24]))
        f["ip_dst"] = str(ipaddress.IPv6Address(frame[at + 24 : at + 40]))
        proto = f["ip_proto"] = frame[at + 6]
        if proto in (0, 43, 44, 60):
            return f, False  # extension headers: not followed here
        if proto in (6, 17) and len(frame) >= at + 44:
            f["src_port"], f["dst_port"] = struct.unpack(">HH", frame[at + 40 : at + 44])
        return f, True
    return f, kind not in (0x0800, 0x86DD, 0x8863, 0x8864)


EXTRA_KEYS = ["time_us", "eth_dst", "eth_src", "eth_type", "ip_src", "ip_dst", "ip_proto", "src_port", "dst_port"]


def check_fields(objects, frames, where):
    for obj in objects:
        no = obj["number"]
        sec, usec, frame = frames[no - 1]
        want, followed = expected_fields(sec, usec, frame)
        got = {k: v for k, v in obj.items() if k not in LIST_KEYS}
        if set(got) - set(EXTRA_KEYS):
            problem(where, f"No. {no}: unknown keys {sorted(set(got) - set(EXTRA_KEYS))}")
        if not followed:
            link = ("time_us", "eth_dst", "eth_src", "eth_type")
            want = {k: v for k, v in want.items() if k in link}
            got = {k: v for k, v in got.items() if k in link}
        if got != want:
            problem(where, f"No. {no}: fields {got} != {want}")
            return


def check_net_times(objects, where):
    """A .Net row's time_us is its receive time read as local time (UTC here)."""
    for obj in objects:
        when = datetime.datetime.strptime(obj["receive_time"], "%Y/%m/%d %H:%M:%S.%f")
        want = int(when.replace(tzinfo=datetime.timezone.utc).timestamp() * 1000) * 1000
        if obj.get("time_us") != want:
            problem(where, f"No. {obj['number']}: time_us {obj.get('time_us')} != {want}")
            return


# ---- a crafted capture ----


def checksum(b):
    if len(b) % 2:
        b += b"\0"
    s = sum(struct.unpack(f">{len(b) // 2}H", b))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def tcp_frame(sport, dport, payload, seq=1000):
    src, dst = bytes([10, 0, 0, 1]), bytes([10, 0, 0, 2])
    tcp = struct.pack(">HHIIBBHHH", sport, dport, seq, 0, 5 << 4, 0x18, 8192, 0, 0) + payload
    pseudo = src + dst + struct.pack(">BBH", 0, 6, len(tcp))
    tcp = tcp[:16] + struct.pack(">H", checksum(pseudo + tcp)) + tcp[18:]
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp), 1, 0, 64, 6, 0, src, dst)
    ip = ip[:10] + struct.pack(">H", checksum(ip)) + ip[12:]
    return bytes.fromhex("00a0c9112233" "00a0c9445566" "0800") + ip + tcp


def write_crafted(path):
    payloads = [
        b'GET /\x1b[31m\t"x",y HTTP/1.0\r\n\r\n',
        b"GET /\xa4\xa4\xa4\xe5 \xff\x80\x81\\ HTTP/1.0\r\n\r\n",  # CP950 text, then bytes that are not
        b"GET /a,b\x7f\x00\x01\n HTTP/1.0\r\n\r\n",
    ]
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for k, p in enumerate(payloads):
            frame = tcp_frame(1050 + k, 80, p)
            f.write(struct.pack("<IIII", 1797191557 + k, 123456 + k, len(frame), len(frame)) + frame)


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    cli, rundir, files = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:]
    with tempfile.TemporaryDirectory() as tmp:
        for name in files:
            if name == "crafted":
                name = os.path.join(tmp, "crafted.pcap")
                write_crafted(name)
            base = os.path.basename(name)
            objects = check_command(cli, rundir, ["list", name], LIST_KEYS, f"list {base}")
            frames = pcap_frames(name)
            if frames is not None:
                check_fields(objects, frames, f"list {base} fields")
            elif objects and name.endswith(".Net"):
                check_net_times(objects, f"list {base} time_us")
            if name.endswith("crafted.pcap"):
                texts = "".join(o["summary"] for o in objects)
                for part in ('"x",y', "\x1b[31m\t", "\u4e2d\u6587", "\ufffd", "\\", "\x7f"):
                    if part not in texts:
                        problem("crafted", f"{part!r} not in the summaries {texts!r}")
            # The display filter's rows are the same in every form.
            filtered = check_command(cli, rundir, ["list", "-Y", "tcp.port == 80 || udp", name], LIST_KEYS,
                                     f"list -Y {base}")
            whole = {o["number"]: o for o in objects}
            if not filtered or any(whole.get(o["number"]) != o for o in filtered):
                problem(f"list -Y {base}", "the kept rows are not the whole listing's rows")
            for table, keys in STATS_KEYS.items():
                rows = check_command(cli, rundir, ["stats", name, table], keys, f"stats {base} {table}")
                if any(r.get("table") != table for r in rows):
                    problem(f"stats {base} {table}", "table name missing")
                for r in rows:
                    if any(r[k] is not None and not isinstance(r[k], int) for k in keys[1:]):
                        problem(f"stats {base} {table}", f"counters not numbers: {r}")
                        break
            for number in (1, 3, len(objects)):
                if number > len(objects):
                    continue
                check_decode(cli, rundir, ["decode", name, str(number)], number, base)
    for p in problems:
        print(p)
    return 1 if problems else 0


def check_decode(cli, rundir, args, number, base):
    """decode's records: each tsv line's level and text, its line number, and
    the byte range `select` prints for it."""
    where = f"decode {base} {number}"
    status, tsv = run(cli, rundir, args)
    if status != 0:
        problem(where, f"status {status}")
        return
    expected = []
    for n, row in enumerate(tsv_rows(tsv, where), 1):
        line = row[0] if len(row) == 1 else "\t".join(row)
        text = line.lstrip(" ")
        _, selected = run(cli, rundir, ["select", args[1], args[2], str(n)])
        start, _, end = selected.decode().strip().partition("\t")
        expected.append([str(number), str(n), str((len(line) - len(text)) // 2), text, start, end])
    _, out = run(cli, rundir, args + ["--format", "csv"])
    rows = csv_rows(out, where + " csv")
    if not rows or rows[0] != DECODE_KEYS or rows[1:] != expected:
        problem(where + " csv", f"{rows[:3]} != {[DECODE_KEYS] + expected[:2]}")
    _, out = run(cli, rundir, args + ["--format", "json"])
    objects = json_lines(out, where + " json")
    got = [[as_text(o.get(k)) for k in DECODE_KEYS] for o in objects]
    if got != expected or any(list(o) != DECODE_KEYS for o in objects):
        problem(where + " json", f"{objects[:2]} != {expected[:2]}")
    _, out = run(cli, rundir, args + ["--format", "ek"])
    lines = json_lines(out, where + " ek")
    if lines[0::2] != [{"index": {"_index": "tramlet"}}] * len(objects) or lines[1::2] != objects:
        problem(where + " ek", "not an index line before each json object")


if __name__ == "__main__":
    sys.exit(main())
