#!/usr/bin/env bash
# Captures real programs talking across a veth pair between two network
# namespaces that this script creates (and removes): ping, dnsmasq (DNS,
# DHCP, TFTP), python3's http.server with curl, snmpd with snmpget.
# Writes the capture to $1 (default real-traffic.pcap). Needs root, iproute2,
# ethtool, tcpdump, dnsmasq-base, snmpd, snmp, tftp-hpa, iputils-ping, curl,
# python3.
# Checksum offload is switched off so the frames carry the checksums that a
# wire would see.
set -euo pipefail
out=$(realpath -m "${1:-real-traffic.pcap}")
a=tdeca$$
b=tdecb$$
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
  ip netns exec "$ns" sysctl -q -w net.ipv6.conf.all.disable_ipv6=1
  ip -n "$ns" link set lo up
done
ip -n "$a" link set va address 02:00:00:00:00:0a
ip -n "$b" link set vb address 02:00:00:00:00:0b
ip -n "$a" addr add 10.99.0.1/24 dev va
ip -n "$b" addr add 10.99.0.2/24 dev vb
ip netns exec "$a" ethtool -K va tx off rx off >/dev/null 2>&1 || true
ip netns exec "$b" ethtool -K vb tx off rx off >/dev/null 2>&1 || true
ip -n "$a" link set va up
ip -n "$b" link set vb up

mkdir -p "$work/tftp" "$work/www"
printf 'hello over tftp\n' > "$work/tftp/a.txt"
printf '<html><body>hello</body></html>\n' > "$work/www/index.html"
printf 'rocommunity public\nagentaddress udp:10.99.0.2:161\n' > "$work/snmpd.conf"

ip netns exec "$a" tcpdump -i va -U -s 1514 -w "$out" 2>/dev/null &
pids+=($!)
sleep 1
ip netns exec "$b" dnsmasq --no-daemon --conf-file=/dev/null --interface=vb --bind-interfaces \
  --listen-address=10.99.0.2 --no-resolv --no-hosts --address=/www.example.test/10.99.0.2 \
  --dhcp-range=10.99.0.50,10.99.0.60,1h --no-ping --dhcp-leasefile="$work/leases" --pid-file= \
  --enable-tftp --tftp-root="$work/tftp" --user=root --group=root 2>/dev/null &
pids+=($!)
(cd "$work/www" && exec ip netns exec "$b" python3 -m http.server 80 --bind 10.99.0.2 >/dev/null 2>&1) &
pids+=($!)
ip netns exec "$b" snmpd -f -Lo -C -c "$work/snmpd.conf" -p "$work/snmpd.pid" >/dev/null 2>&1 &
pids+=($!)
sleep 2

ip netns exec "$a" ping -c 2 -i 0.2 10.99.0.2 >/dev/null
# An IGMPv2 report: its IP header carries the router alert option (24 bytes).
ip netns exec "$a" sysctl -q -w net.ipv4.conf.va.force_igmp_version=2
ip netns exec "$a" python3 -c '
import socket, struct, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, struct.pack("4s4s", socket.inet_aton("239.1.2.3"), socket.inet_aton("10.99.0.1")))
time.sleep(0.3)
' 
ip netns exec "$a" python3 - <<'PY'
import socket, struct
# DNS: one A query to dnsmasq.
q = struct.pack(">HHHHHH", 0x1A2B, 0x0100, 1, 0, 0, 0)
for label in b"www.example.test".split(b"."):
    q += bytes([len(label)]) + label
q += b"\0" + struct.pack(">HH", 1, 1)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(2)
s.sendto(q, ("10.99.0.2", 53))
try: s.recvfrom(512)
except OSError: pass
# DHCP: a discover from port 68, broadcast on va.
d = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
d.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
d.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, b"va")
d.bind(("0.0.0.0", 68))
d.settimeout(2)
mac = bytes.fromhex("02000000000a")
p = struct.pack(">BBBBIHH4s4s4s4s", 1, 1, 6, 0, 0x3903F326, 0, 0x8000, bytes(4), bytes(4), bytes(4), bytes(4))
p += mac + bytes(10) + bytes(64) + bytes(128) + bytes.fromhex("63825363") + bytes([53, 1, 1, 255])
p += bytes(300 - len(p))
d.sendto(p, ("255.255.255.255", 67))
try: d.recvfrom(1500)
except OSError: pass
PY
(cd "$work" && ip netns exec "$a" tftp 10.99.0.2 -c get a.txt) >/dev/null 2>&1 || true
ip netns exec "$a" curl -s -o /dev/null http://10.99.0.2/index.html || true
ip netns exec "$a" snmpget -v1 -c public -t 2 -r 0 10.99.0.2 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1 || true
sleep 1
