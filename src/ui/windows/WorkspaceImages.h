// The 16 x 16 images of the workspace pages' trees. The pictures are drawn
// here: a small coloured tile with a sign, one per image resource of the
// pages, so that each image of a tree is told apart at a glance.
#pragma once

#include <QIcon>
#include <QList>

namespace tramlet {

enum class WorkspaceImage {
  kHost,         // the adapter tree's root (the local host)
  kAdapter,      // an adapter; also the protocol tree's root
  kPhysical,     // hardware address
  kIpAddress,    // IP address
  kSubnetMask,   // subnet mask
  kGateway,      // default gateway
  kDhcpServer,   // DHCP server
  kDnsServer,    // DNS server
  kProtocol,     // a protocol entry
  kField,        // a field definition
  kFilterRoot,   // "Protocol List"
  kFilterPlain,  // a filter tree item
  kFilterContainer,  // a filter tree item checked because a child is
};

QIcon WorkspaceIcon(WorkspaceImage image);

// The image lists of the three trees, in their index order.
QList<QIcon> AdapterTreeImages();   // 0 host .. 7 DNS server
QList<QIcon> ProtocolTreeImages();  // 0 root, 1 protocol, 2 field
QList<QIcon> FilterTreeImages();    // 0 root, 1 plain, 2 container

}  // namespace tramlet
