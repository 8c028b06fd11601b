// Offers UDP frames on an interface for the capture benchmark, as fast as one
// sender can or at a given rate: a raw packet socket, batches of 64 frames
// per system call (at a rate, each batch waits for its time). Every 16th
// frame goes to port 53, the others to port 9, so a condition on port 53
// keeps one frame in sixteen. Prints the frames offered.
//
//   udp_blast IFNAME SECONDS [FRAMES_PER_SECOND]   (0 or none: as fast as it can)
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: udp_blast IFNAME SECONDS [FRAMES_PER_SECOND]\n");
    return 2;
  }
  const double rate = argc == 4 ? std::atof(argv[3]) : 0;
  const int ifindex = int(if_nametoindex(argv[1]));
  const double seconds = std::atof(argv[2]);
  const int fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
  if (ifindex <= 0 || fd < 0 || seconds <= 0) {
    std::perror("udp_blast");
    return 1;
  }
  sockaddr_ll addr{};
  addr.sll_family = AF_PACKET;
  addr.sll_ifindex = ifindex;
  addr.sll_halen = 6;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("udp_blast: bind");
    return 1;
  }
  constexpr int kBatch = 64;
  constexpr int kSize = 64;
  std::vector<std::array<unsigned char, kSize>> frames(kBatch);
  std::array<mmsghdr, kBatch> msgs{};
  std::array<iovec, kBatch> iov{};
  for (int i = 0; i < kBatch; ++i) {
    unsigned char* f = frames[std::size_t(i)].data();
    std::memset(f, 0, kSize);
    const unsigned char dst[6] = {0x02, 0, 0, 0, 0, 0x0B}, src[6] = {0x02, 0, 0, 0, 0, 0x0A};
    std::memcpy(f, dst, 6);
    std::memcpy(f + 6, src, 6);
    f[12] = 0x08, f[14] = 0x45, f[17] = 50, f[22] = 64, f[23] = 17;
    const unsigned char ips[8] = {10, 0, 0, 1, 10, 0, 0, 2};
    std::memcpy(f + 26, ips, 8);
    f[34] = 0x13, f[35] = 0x88;             // source port 5000
    f[37] = (i % 16 == 0) ? 53 : 9;         // destination port
    f[39] = 30;                             // UDP length
    iov[std::size_t(i)] = {f, kSize};
    msgs[std::size_t(i)].msg_hdr.msg_iov = &iov[std::size_t(i)];
    msgs[std::size_t(i)].msg_hdr.msg_iovlen = 1;
  }
  prctl(PR_SET_TIMERSLACK, 1UL);  // wake close to each batch's time
  long long offered = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  for (auto now = start; now < end; now = std::chrono::steady_clock::now()) {
    if (rate > 0) {
      // The batch's time on the schedule; a late batch goes at once, so the
      // average rate holds.
      const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(double(offered) / rate));
      if (due > end) break;
      if (due > now) std::this_thread::sleep_until(due);
    }
    const int n = sendmmsg(fd, msgs.data(), kBatch, 0);
    if (n > 0) offered += n;
  }
  std::printf("%lld\n", offered);
  close(fd);
  return 0;
}
