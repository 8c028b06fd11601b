#!/usr/bin/env bash
# Captures real programs of a modern Linux host talking across a veth pair
# between two network namespaces that this script creates (and removes), and
# writes two captures into the folder $1 (default: this script's folder):
#
# modern-traffic.pcap: frames whose headers do not have the fixed 20-byte
#   layout, or are not IPv4 at all:
#   - curl and python3's http.server over IPv4 (TCP timestamps on every
#     segment), and over IPv6;
#   - an FTP session: pyftpdlib's server, curl as the client (passive mode:
#     a control connection and a data connection);
#   - IGMPv2 and IGMPv3 reports (IP header with the router alert option);
#   - IPv6 ping, neighbour solicitation and advertisement, MLDv2 reports
#     (hop-by-hop header with router alert);
#   - VLAN-tagged frames: a ping, an HTTP session and an IPv6 ping tagged
#     afterwards (see tag below: no vlan links in a test sandbox);
#   - an IPv4 fragmented ICMP echo (ping -s 3000) and an IPv6 one;
#   - the BPDUs of two STP bridges: the root's first configuration BPDU,
#     its first one with the topology change flag, and the Topology Change
#     Notification that the non-root bridge sends when a new port of it
#     starts forwarding (4 bytes after the LLC header, captured unpadded on
#     the sending side as Linux sends it);
#   - PPPoE session frames with LCP and IPCP. There is no /dev/ppp in a
#     test sandbox, so pppd cannot run: scapy crafts a plausible exchange
#     (LCP Configure-Request/Ack both ways, IPCP Configure-Request/Nak/Ack,
#     then one IPv4 frame in the session).
# desktop-mix.pcap: a few hundred frames of a desktop's mixed traffic, a
#   template for the listing benchmark: HTTP downloads of several sizes
#   (full 1448-byte segments with timestamps), DNS queries to dnsmasq, ARP,
#   ping, IPv6 TCP and neighbour discovery, and VLAN-tagged traffic (tagged
#   afterwards, as above).
#
# Needs root and the Debian packages iproute2, ethtool, tcpdump, tshark
# (mergecap), iputils-ping, curl, python3, dnsmasq-base, python3-pyftpdlib,
# python3-scapy. Checksum and segmentation offloads are switched off so the
# frames carry the checksums and segment sizes that a wire would see.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=$(realpath -m "${1:-$here}")
py=/usr/bin/python3
a=tmoda$$
b=tmodb$$
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$a"
ip netns add "$b"
ip -n "$a" link add va type veth peer name vb netns "$b"
for ns in "$a" "$b"; do
  ip -n "$ns" link set lo up
  ip netns exec "$ns" sysctl -q -w net.ipv6.conf.default.accept_dad=0 net.ipv6.conf.all.accept_dad=0
done
ip -n "$a" link set va address 02:00:00:00:00:0a
ip -n "$b" link set vb address 02:00:00:00:00:0b
ip netns exec "$a" sysctl -q -w net.ipv6.conf.va.accept_dad=0
ip netns exec "$b" sysctl -q -w net.ipv6.conf.vb.accept_dad=0
ip -n "$a" addr add 10.99.0.1/24 dev va
ip -n "$b" addr add 10.99.0.2/24 dev vb
ip -n "$a" addr add fd00:99::1/64 dev va nodad
ip -n "$b" addr add fd00:99::2/64 dev vb nodad
ip netns exec "$a" ethtool -K va tx off rx off tso off gso off gro off >/dev/null 2>&1 || true
ip netns exec "$b" ethtool -K vb tx off rx off tso off gso off gro off >/dev/null 2>&1 || true
ip -n "$a" link set va up
ip -n "$b" link set vb up
# Two STP bridges on a second veth pair, wa and wb: bra is the root, and
# when a new port of brb starts forwarding, brb sends a Topology Change
# Notification to bra.
for ns in "$a" "$b"; do
  ip netns exec "$ns" sysctl -q -w net.ipv6.conf.default.disable_ipv6=1
done
ip -n "$a" link add wa type veth peer name wb netns "$b"
ip -n "$a" link set wa address 02:00:00:00:05:0a
ip -n "$b" link set wb address 02:00:00:00:05:0b
ip -n "$b" link add xb type veth peer name xc
ip -n "$a" link add bra address 02:00:00:00:01:0a type bridge stp_state 1 priority 0 forward_delay 200 hello_time 100
ip -n "$b" link add brb address 02:00:00:00:01:0b type bridge stp_state 1 priority 61440 forward_delay 200 hello_time 100
ip -n "$a" link set wa master bra
ip -n "$b" link set wb master brb
ip -n "$b" link set xb master brb
for x in "$a wa bra" "$b wb brb"; do
  set -- $x
  ip -n "$1" link set "$2" up
  ip -n "$1" link set "$3" up
done
ip -n "$b" link set xc up

mkdir -p "$work/www" "$work/ftp"
printf '<html><body>hello</body></html>\n' > "$work/www/index.html"
head -c 3000 /dev/zero | tr '\0' 'a' > "$work/www/small.txt"
head -c 40000 /dev/zero | tr '\0' 'b' > "$work/www/medium.txt"
head -c 150000 /dev/zero | tr '\0' 'c' > "$work/www/large.txt"
printf 'hello over ftp\n' > "$work/ftp/a.txt"

(cd "$work/www" && exec ip netns exec "$b" "$py" -m http.server 80 --bind :: >/dev/null 2>&1) &
pids+=($!)
ip netns exec "$b" "$py" -m pyftpdlib -i 10.99.0.2 -p 21 -d "$work/ftp" >/dev/null 2>&1 &
pids+=($!)
ip netns exec "$b" dnsmasq --no-daemon --conf-file=/dev/null --interface=vb --bind-interfaces \
  --listen-address=10.99.0.2 --no-resolv --no-hosts --address=/example.test/10.99.0.2 \
  --pid-file= --user=root --group=root 2>/dev/null &
pids+=($!)
sleep 2

capture() {  # capture NAME IFACE...: starts tcpdump on each IFACE of $a
  local name=$1
  shift
  cap=()
  for i in "$@"; do
    ip netns exec "$a" tcpdump -i "$i" -U -s 1514 -w "$work/$name-$i.pcap" 2>/dev/null &
    cap+=($!)
  done
  sleep 1
}
stop_capture() {
  sleep 1
  kill "${cap[@]}" 2>/dev/null || true
  wait "${cap[@]}" 2>/dev/null || true
}

# tag IN OUT: the kernel of a test sandbox has no 802.1q module (no vlan
# links, no VLAN-filtering bridges), so tagged frames are real frames tagged
# afterwards: IPv4 frames get an 802.1Q tag (VLAN 5, priority 0), IPv6 frames
# an 802.1ad tag (VLAN 100) over an 802.1Q tag (VLAN 5, priority 3), ARP and
# the rest one 802.1Q tag (VLAN 7, priority 6).
tag() {
  "$py" - "$1" "$2" <<'PY'
import sys
from scapy.all import rdpcap, wrpcap, Ether
from scapy.layers.l2 import Dot1Q, Dot1AD
out = []
for p in rdpcap(sys.argv[1]):
    e = p[Ether]
    inner = e.payload
    if e.type == 0x0800:
        t = Dot1Q(prio=0, vlan=5, type=0x0800)
    elif e.type == 0x86DD:
        t = Dot1AD(vlan=100, type=0x8100) / Dot1Q(prio=3, vlan=5, type=0x86DD)
    else:
        t = Dot1Q(prio=6, vlan=7, type=e.type)
    q = Ether(src=e.src, dst=e.dst) / t / inner
    q.time = p.time
    out.append(q)
wrpcap(sys.argv[2], out)
PY
}

# ---- modern-traffic.pcap
capture modern va wa
ip netns exec "$a" curl -s -o /dev/null http://10.99.0.2/index.html
ip netns exec "$a" curl -s -o /dev/null --disable-epsv ftp://10.99.0.2/a.txt
for v in 2 3; do
  ip netns exec "$a" sysctl -q -w net.ipv4.conf.va.force_igmp_version=$v
  ip netns exec "$a" "$py" -c '
import socket, struct, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, struct.pack("4s4s", socket.inet_aton("239.1.2.'$v'"), socket.inet_aton("10.99.0.1")))
time.sleep(0.3)
'
done
# Neighbour discovery first (the caches are empty), then the echo.
ip netns exec "$a" ping -6 -c 1 fd00:99::2 >/dev/null
ip netns exec "$a" ping -6 -c 1 -I va fe80::ff:fe00:b >/dev/null 2>&1 || true
# MLDv2 reports: joining an IPv6 group.
ip netns exec "$a" "$py" -c '
import socket, struct, time
s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_JOIN_GROUP, socket.inet_pton(socket.AF_INET6, "ff05::1:3") + struct.pack("@I", socket.if_nametoindex("va")))
time.sleep(0.3)
'
ip netns exec "$a" curl -s -o /dev/null 'http://[fd00:99::2]/index.html'
# A new port of the non-root bridge: forwarding after 2 × 2 s, then brb
# sends a Topology Change Notification until bra acknowledges it.
ip -n "$b" link set xb up
sleep 6
ip netns exec "$a" ping -c 1 -s 3000 10.99.0.2 >/dev/null
ip netns exec "$a" ping -6 -c 1 -s 3000 fd00:99::2 >/dev/null
ip netns exec "$a" "$py" - <<'PY' 2>/dev/null
import logging
logging.getLogger("scapy.runtime").setLevel(logging.ERROR)
from scapy.all import Ether, Raw, PPPoE, PPP, IP, ICMP, sendp, conf
from scapy.layers.ppp import (PPP_LCP_Configure, PPP_LCP_MRU_Option, PPP_LCP_Magic_Number_Option,
                              PPP_IPCP, PPP_IPCP_Option_IPAddress)
conf.verb = 0
a, b = "02:00:00:00:00:0a", "02:00:00:00:00:0b"
# PPPoE session 1: LCP and IPCP negotiation between the client (a) and an
# access concentrator (b), then one IPv4 ping in the session.
def s(src, dst, ppp):
    # Padded to Ethernet's 60 bytes, as a peer's adapter sends them.
    frame = bytes(Ether(src=src, dst=dst) / PPPoE(sessionid=1) / ppp)
    sendp(Ether(frame + bytes(max(0, 60 - len(frame)))), iface="va")
opts_a = [PPP_LCP_MRU_Option(max_recv_unit=1492), PPP_LCP_Magic_Number_Option(magic_number=0x1A2B3C4D)]
opts_b = [PPP_LCP_MRU_Option(max_recv_unit=1492), PPP_LCP_Magic_Number_Option(magic_number=0x5E6F7081)]
s(a, b, PPP(proto=0xC021) / PPP_LCP_Configure(code=1, id=1, options=opts_a))
s(b, a, PPP(proto=0xC021) / PPP_LCP_Configure(code=1, id=1, options=opts_b))
s(a, b, PPP(proto=0xC021) / PPP_LCP_Configure(code=2, id=1, options=opts_b))
s(b, a, PPP(proto=0xC021) / PPP_LCP_Configure(code=2, id=1, options=opts_a))
s(a, b, PPP(proto=0x8021) / PPP_IPCP(code=1, id=1, options=[PPP_IPCP_Option_IPAddress(data="0.0.0.0")]))
s(b, a, PPP(proto=0x8021) / PPP_IPCP(code=1, id=1, options=[PPP_IPCP_Option_IPAddress(data="10.64.0.1")]))
s(a, b, PPP(proto=0x8021) / PPP_IPCP(code=3, id=1, options=[PPP_IPCP_Option_IPAddress(data="10.64.0.2")]))
s(b, a, PPP(proto=0x8021) / PPP_IPCP(code=2, id=1, options=[PPP_IPCP_Option_IPAddress(data="10.64.0.1")]))
s(a, b, PPP(proto=0x8021) / PPP_IPCP(code=1, id=2, options=[PPP_IPCP_Option_IPAddress(data="10.64.0.2")]))
s(b, a, PPP(proto=0x8021) / PPP_IPCP(code=2, id=2, options=[PPP_IPCP_Option_IPAddress(data="10.64.0.2")]))
# Two protocol bytes, as PPPoE sends them (scapy would compress 0x0021 to one).
s(a, b, Raw(b"\x00\x21") / IP(src="10.64.0.2", dst="10.64.0.1") / ICMP(id=7, seq=1) / Raw(b"pppoe ping"))
PY
stop_capture
# Of the bridges' BPDUs: the first configuration BPDU, the first with the
# topology change flag, and the Topology Change Notifications.
first=$(tshark -r "$work/modern-wa.pcap" -Y stp -T fields -e frame.number 2>/dev/null | head -1)
firsttc=$(tshark -r "$work/modern-wa.pcap" -Y 'stp.flags.tc == 1' -T fields -e frame.number 2>/dev/null | head -1)
tshark -r "$work/modern-wa.pcap" -Y "!stp || stp.type == 0x80 || frame.number == ${first:-0} || frame.number == ${firsttc:-0}" \
  -F pcap -w "$work/modern-wa-cut.pcap" 2>/dev/null
capture modern-vlan va
ip netns exec "$a" ping -c 1 10.99.0.2 >/dev/null
ip netns exec "$a" curl -s -o /dev/null http://10.99.0.2/index.html
ip netns exec "$a" ping -6 -c 1 fd00:99::2 >/dev/null
stop_capture
tag "$work/modern-vlan-va.pcap" "$work/modern-vlan.pcap"
mergecap -F pcap -w "$dest/modern-traffic.pcap" "$work/modern-va.pcap" "$work/modern-wa-cut.pcap" "$work/modern-vlan.pcap"

# ---- desktop-mix.pcap
capture desktop va
ip netns exec "$a" ping -c 2 -i 0.2 10.99.0.3 >/dev/null 2>&1 || true   # unanswered ARP
ip netns exec "$a" "$py" - <<'PY'
import socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(2)
for n, name in enumerate([b"www.example.test", b"mail.example.test", b"news.example.test", b"cdn.example.test"]):
    for qtype in (1, 28):
        q = struct.pack(">HHHHHH", 0x2000 + 2 * n + (qtype == 28), 0x0100, 1, 0, 0, 0)
        for label in name.split(b"."):
            q += bytes([len(label)]) + label
        q += b"\0" + struct.pack(">HH", qtype, 1)
        s.sendto(q, ("10.99.0.2", 53))
        try: s.recvfrom(512)
        except OSError: pass
PY
for f in index.html small.txt medium.txt large.txt; do
  ip netns exec "$a" curl -s -o /dev/null "http://10.99.0.2/$f"
done
ip netns exec "$a" ping -c 3 -i 0.2 10.99.0.2 >/dev/null
ip -n "$a" neigh flush dev va
ip netns exec "$a" ping -6 -c 2 -i 0.2 fd00:99::2 >/dev/null
ip netns exec "$a" curl -s -o /dev/null 'http://[fd00:99::2]/small.txt'
ip netns exec "$a" curl -s -o /dev/null 'http://[fd00:99::2]/medium.txt'
ip netns exec "$a" curl -s -o /dev/null http://10.99.0.2/index.html
stop_capture
capture desktop-vlan va
ip netns exec "$a" ping -c 2 -i 0.2 10.99.0.2 >/dev/null
ip netns exec "$a" curl -s -o /dev/null http://10.99.0.2/small.txt
ip netns exec "$a" ping -6 -c 2 -i 0.2 fd00:99::2 >/dev/null
stop_capture
tag "$work/desktop-vlan-va.pcap" "$work/desktop-vlan.pcap"
mergecap -F pcap -w "$dest/desktop-mix.pcap" "$work/desktop-va.pcap" "$work/desktop-vlan.pcap"
