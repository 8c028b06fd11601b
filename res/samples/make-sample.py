#!/usr/bin/env python3
"""Writes res/samples/sample.pcap: a few dozen mixed Ethernet frames (ARP,
DNS, DHCP, an HTTP exchange over a TCP handshake, ICMP, NetBIOS, BPDU, CDP,
IPX, IGMP, a fragmented UDP datagram, PPPoE, TFTP, SNMP, ...) for the sample
listing and the tests. Standard library only.

usage: make-sample.py [OUT]   (default: sample.pcap beside this script)
"""
import os
import struct
import sys

BASE_TIME = 1797156000  # 2026/12/13 10:00:00 UTC

HOST_A = bytes.fromhex("00a0c9112233")
HOST_B = bytes.fromhex("0050569a4455")
ROUTER = bytes.fromhex("00e01e667788")
BCAST = b"\xff" * 6
IP_A = bytes([192, 168, 1, 10])
IP_B = bytes([192, 168, 1, 20])
IP_DNS = bytes([192, 168, 1, 1])
IP_WEB = bytes([93, 184, 216, 34])


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def ether(dst, src, etype, payload):
    frame = dst + src + struct.pack("!H", etype) + payload
    return frame + b"\0" * max(0, 60 - len(frame))


def llc(dst, src, dsap, ssap, ctrl, payload):
    body = bytes([dsap, ssap, ctrl]) + payload
    frame = dst + src + struct.pack("!H", len(body)) + body
    return frame + b"\0" * max(0, 60 - len(frame))


def ipv4(src, dst, proto, payload, ident=0x1000, flags_frag=0x4000, ttl=64):
    hdr = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), ident, flags_frag, ttl, proto, 0, src, dst)
    hdr = hdr[:10] + struct.pack("!H", checksum(hdr)) + hdr[12:]
    return hdr + payload


def udp(src_ip, dst_ip, sport, dport, data):
    length = 8 + len(data)
    pseudo = src_ip + dst_ip + struct.pack("!BBH", 0, 17, length)
    seg = struct.pack("!HHHH", sport, dport, length, 0) + data
    csum = checksum(pseudo + seg) or 0xFFFF
    return seg[:6] + struct.pack("!H", csum) + seg[8:]


def tcp(src_ip, dst_ip, sport, dport, seq, ack, flags, data=b"", win=64240):
    seg = struct.pack("!HHIIBBHHH", sport, dport, seq, ack, 5 << 4, flags, win, 0, 0) + data
    pseudo = src_ip + dst_ip + struct.pack("!BBH", 0, 6, len(seg))
    csum = checksum(pseudo + seg)
    return seg[:16] + struct.pack("!H", csum) + seg[18:]


def ip_frame(dst_mac, src_mac, src, dst, proto, payload, **kw):
    return ether(dst_mac, src_mac, 0x0800, ipv4(src, dst, proto, payload, **kw))


def dns_name(name):
    out = b""
    for label in name.split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def frames():
    out = []
    # ARP request and reply, and a RARP request.
    arp_req = struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 1, HOST_A, IP_A, b"\0" * 6, IP_DNS)
    out.append(ether(BCAST, HOST_A, 0x0806, arp_req))
    arp_rep = struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 2, ROUTER, IP_DNS, HOST_A, IP_A)
    out.append(ether(HOST_A, ROUTER, 0x0806, arp_rep))
    rarp = struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 3, HOST_B, b"\0" * 4, HOST_B, b"\0" * 4)
    out.append(ether(BCAST, HOST_B, 0x8035, rarp))
    # DNS query and response.
    q = struct.pack("!HHHHHH", 0x1A2B, 0x0100, 1, 0, 0, 0) + dns_name("www.example.com") + struct.pack("!HH", 1, 1)
    out.append(ip_frame(ROUTER, HOST_A, IP_A, IP_DNS, 17, udp(IP_A, IP_DNS, 53001, 53, q)))
    r = (struct.pack("!HHHHHH", 0x1A2B, 0x8180, 1, 1, 0, 0) + dns_name("www.example.com") + struct.pack("!HH", 1, 1)
         + b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 3600, 4) + IP_WEB)
    out.append(ip_frame(HOST_A, ROUTER, IP_DNS, IP_A, 17, udp(IP_DNS, IP_A, 53, 53001, r)))
    # DHCP discover.
    bootp = struct.pack("!BBBBIHH4s4s4s4s16s64s128s", 1, 1, 6, 0, 0x3903F326, 0, 0x8000, b"\0" * 4, b"\0" * 4,
                        b"\0" * 4, b"\0" * 4, HOST_B + b"\0" * 10, b"\0" * 64, b"\0" * 128)
    bootp += b"\x63\x82\x53\x63" + b"\x35\x01\x01" + b"\x37\x03\x01\x03\x06" + b"\xff"
    out.append(ip_frame(BCAST, HOST_B, b"\0" * 4, b"\xff" * 4, 17, udp(b"\0" * 4, b"\xff" * 4, 68, 67, bootp)))
    # TCP handshake, HTTP request and response, and the close.
    c, s = 1000, 5000
    out.append(ip_frame(ROUTER, HOST_A, IP_A, IP_WEB, 6, tcp(IP_A, IP_WEB, 49152, 80, c, 0, 0x02)))
    out.append(ip_frame(HOST_A, ROUTER, IP_WEB, IP_A, 6, tcp(IP_WEB, IP_A, 80, 49152, s, c + 1, 0x12)))
    out.append(ip_frame(ROUTER, HOST_A, IP_A, IP_WEB, 6, tcp(IP_A, IP_WEB, 49152, 80, c + 1, s + 1, 0x10)))
    get = b"GET /index.html HTTP/1.1\r\nHost: www.example.com\r\n\r\n"
    out.append(ip_frame(ROUTER, HOST_A, IP_A, IP_WEB, 6, tcp(IP_A, IP_WEB, 49152, 80, c + 1, s + 1, 0x18, get)))
    resp = b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello"
    out.append(ip_frame(HOST_A, ROUTER, IP_WEB, IP_A, 6, tcp(IP_WEB, IP_A, 80, 49152, s + 1, c + 1 + len(get), 0x18, resp)))
    out.append(ip_frame(ROUTER, HOST_A, IP_A, IP_WEB, 6, tcp(IP_A, IP_WEB, 49152, 80, c + 1 + len(get), s + 1 + len(resp), 0x01)))
    out.append(ip_frame(ROUTER, HOST_A, IP_A, IP_WEB, 6, tcp(IP_A, IP_WEB, 49153, 8080, 77, 0, 0x04)))
    # ICMP echo request and reply.
    echo = struct.pack("!BBHHH", 8, 0, 0, 0x0101, 1) + bytes(range(32))
    echo = echo[:2] + struct.pack("!H", checksum(echo)) + echo[4:]
    out.append(ip_frame(HOST_B, HOST_A, IP_A, IP_B, 1, echo))
    reply = b"\0" + echo[1:2] + b"\0\0" + echo[4:]
    reply = reply[:2] + struct.pack("!H", checksum(reply)) + reply[4:]
    out.append(ip_frame(HOST_A, HOST_B, IP_B, IP_A, 1, reply))
    # NetBIOS name query (UDP 137 to 137).
    nbq = struct.pack("!HHHHHH", 0x8001, 0x0110, 1, 0, 0, 0) + b"\x20" + b"EOEBFDEFCACACACACACACACACACACAAA" + b"\0" + struct.pack("!HH", 0x20, 1)
    out.append(ip_frame(BCAST, HOST_B, IP_B, bytes([192, 168, 1, 255]), 17, udp(IP_B, bytes([192, 168, 1, 255]), 137, 137, nbq)))
    # Spanning tree BPDU (802.3 with LLC 42 42).
    bpdu = struct.pack("!HBBB", 0, 0, 0, 0) + struct.pack("!H6s", 0x8000, bytes.fromhex("001122334455")) + struct.pack("!I", 4) \
        + struct.pack("!H6s", 0x8000, bytes.fromhex("00e01e667788")) + struct.pack("!HHHHH", 0x8001, 0, 20 * 256, 2 * 256, 15 * 256)
    out.append(llc(bytes.fromhex("0180c2000000"), ROUTER, 0x42, 0x42, 0x03, bpdu))
    # NetBIOS over LLC (F0 F0): receiver and sender names at bytes 29..60.
    netb = bytes(12) + b"FILESERVER      " + b"WORKSTATION1    "
    out.append(llc(bytes.fromhex("030000000001"), HOST_B, 0xF0, 0xF0, 0x03, netb))
    # IPX RIP (E0 E0) and CDP (SNAP AA AA).
    out.append(llc(BCAST, HOST_B, 0xE0, 0xE0, 0x03, b"\xff\xff\x00\x28\x00\x01" + bytes(34)))
    out.append(llc(bytes.fromhex("01000ccccccc"), ROUTER, 0xAA, 0xAA, 0x03, b"\x00\x00\x0c\x20\x00\x02\xb4\x00\x00" + b"\x00\x01\x00\x0aSwitch"))
    # IGMP membership report.
    igmp = struct.pack("!BBH4s", 0x16, 0, 0, bytes([239, 1, 2, 3]))
    igmp = igmp[:2] + struct.pack("!H", checksum(igmp)) + igmp[4:]
    out.append(ip_frame(bytes.fromhex("01005e010203"), HOST_A, IP_A, bytes([239, 1, 2, 3]), 2, igmp, ttl=1))
    # A UDP datagram in three fragments (more-fragments flag 0x20).
    data = udp(IP_A, IP_B, 40000, 7777, bytes(range(256)) * 8)
    pieces = [data[0:1000], data[1000:2000], data[2000:]]
    offset = 0
    for i, piece in enumerate(pieces):
        more = 0x2000 if i < 2 else 0
        out.append(ip_frame(HOST_B, HOST_A, IP_A, IP_B, 17, piece, ident=0x1234, flags_frag=more | (offset // 8)))
        offset += len(piece)
    # TFTP read request, SNMP get, TELNET, FTP, SMTP and POP3 lines.
    out.append(ip_frame(HOST_B, HOST_A, IP_A, IP_B, 17, udp(IP_A, IP_B, 50000, 69, b"\x00\x01boot.img\x00octet\x00")))
    snmp = bytes.fromhex("302602010004067075626c6963a01902040a0b0c0d020100020100300b300906052b060102010500")
    out.append(ip_frame(HOST_B, HOST_A, IP_A, IP_B, 17, udp(IP_A, IP_B, 50001, 161, snmp)))
    out.append(ip_frame(HOST_B, HOST_A, IP_A, IP_B, 6, tcp(IP_A, IP_B, 50002, 23, 1, 1, 0x18, b"ls -l\r\n")))
    out.append(ip_frame(HOST_A, HOST_B, IP_B, IP_A, 6, tcp(IP_B, IP_A, 21, 50003, 1, 1, 0x18, b"220 FTP server ready\r\n")))
    out.append(ip_frame(HOST_B, HOST_A, IP_A, IP_B, 6, tcp(IP_A, IP_B, 50004, 25, 1, 1, 0x18, b"HELO client.example.com\r\n")))
    out.append(ip_frame(HOST_A, HOST_B, IP_B, IP_A, 6, tcp(IP_B, IP_A, 110, 50005, 1, 1, 0x18, b"+OK POP3 ready\r\n")))
    # PPPoE session carrying TCP, and an IPv6 frame.
    inner = ipv4(IP_A, IP_WEB, 6, tcp(IP_A, IP_WEB, 50006, 80, 9, 0, 0x02))
    pppoe = struct.pack("!BBHH", 0x11, 0, 0x0042, len(inner) + 2) + b"\x00\x21" + inner
    out.append(ether(ROUTER, HOST_A, 0x8864, pppoe))
    v6 = bytes.fromhex("6000000000083a40") + bytes.fromhex("fe80000000000000020000fffe000001") + bytes.fromhex("ff020000000000000000000000000001") + bytes.fromhex("8000000000010001")
    out.append(ether(bytes.fromhex("333300000001"), HOST_A, 0x86DD, v6))
    # An IP protocol without ports (GRE) and a PIM hello.
    out.append(ip_frame(HOST_B, HOST_A, IP_A, IP_B, 47, bytes(8)))
    out.append(ip_frame(bytes.fromhex("01005e00000d"), ROUTER, IP_DNS, bytes([224, 0, 0, 13]), 103, b"\x20\x00\x00\x00" + bytes(8), ttl=1))
    # One long frame: a full-size TCP segment.
    out.append(ip_frame(HOST_A, ROUTER, IP_WEB, IP_A, 6, tcp(IP_WEB, IP_A, 80, 49152, 9000, 2000, 0x10, bytes(1460))))
    return out


def timed_frames():
    """(seconds, microseconds, frame) of every sample frame, in order."""
    out = []
    t_ms = 0
    for i, frame in enumerate(frames()):
        t_ms += 3 + (i * 37) % 250
        sec, ms = divmod(t_ms, 1000)
        out.append((BASE_TIME + sec, ms * 1000 + (i * 13) % 1000, frame))
    return out


def write_pcap(path, timed):
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for sec, usec, frame in timed:
            f.write(struct.pack("<IIII", sec, usec, len(frame), len(frame)))
            f.write(frame)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.pcap")
    write_pcap(path, timed_frames())


if __name__ == "__main__":
    main()
