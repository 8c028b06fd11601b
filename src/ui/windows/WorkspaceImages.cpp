/*
 * Paints each workspace icon on the fly into a transparent 16 x 16 pixmap, using a fill colour and
 * sign that TileOf picks for the image. The three list functions put icons together in the index
 * order their trees use, and each call paints new pixmaps.
 */
#include "ui/windows/WorkspaceImages.h"

#include <QPainter>
#include <QPixmap>

namespace tramlet {
namespace {

struct Tile {
  QColor fill;
  const char* sign;
};

Tile TileOf(WorkspaceImage image) {
  switch (image) {
    case WorkspaceImage::kHost: return {QColor(0, 96, 160), "H"};
    case WorkspaceImage::kAdapter: return {QColor(0, 128, 64), "N"};
    case WorkspaceImage::kPhysical: return {QColor(128, 64, 0), "M"};
    case WorkspaceImage::kIpAddress: return {QColor(0, 0, 192), "I"};
    case WorkspaceImage::kSubnetMask: return {QColor(96, 96, 96), "S"};
    case WorkspaceImage::kGateway: return {QColor(160, 0, 160), "G"};
    case WorkspaceImage::kDhcpServer: return {QColor(192, 96, 0), "D"};
    case WorkspaceImage::kDnsServer: return {QColor(160, 0, 0), "N"};
    case WorkspaceImage::kProtocol: return {QColor(0, 112, 192), "P"};
    case WorkspaceImage::kField: return {QColor(128, 128, 0), "f"};
    case WorkspaceImage::kFilterRoot: return {QColor(0, 96, 160), "L"};
    case WorkspaceImage::kFilterPlain: return {QColor(0, 144, 0), ""};
    case WorkspaceImage::kFilterContainer: return {QColor(224, 160, 0), ""};
  }
  // Reached only for a value outside the enumerators, which gets a grey tile with no sign.
  return {Qt::gray, ""};
}

}  // namespace

QIcon WorkspaceIcon(WorkspaceImage image) {
  const Tile tile = TileOf(image);
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The outline is the fill darkened by 150 %, so a fill of (0,144,0) gets a pen of about
  // (0,96,0).
  p.setPen(tile.fill.darker(150));
  p.setBrush(tile.fill);
  // The two filter item images are drawn as shapes, and their signs are empty.
  if (image == WorkspaceImage::kFilterPlain) {
    p.drawEllipse(QRectF(3.5, 3.5, 9, 9));  // a single condition
  } else if (image == WorkspaceImage::kFilterContainer) {
    // An open folder: checked only because items inside it are.
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    p.drawRect(QRectF(1.5, 2.5, 6, 2));
  } else {
    // The half-pixel offsets put the one-pixel antialiased pen on pixel centres, so the outline
    // covers pixels 0 to 15.
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromLatin1(tile.sign));
  }
  return QIcon(pixmap);
}

QList<QIcon> AdapterTreeImages() {
  QList<QIcon> list;
  // The order here is the adapter tree's image index, from 0 (host) to 7 (DNS server).
  for (WorkspaceImage i : {WorkspaceImage::kHost, WorkspaceImage::kAdapter, WorkspaceImage::kPhysical,
                           WorkspaceImage::kIpAddress, WorkspaceImage::kSubnetMask, WorkspaceImage::kGateway,
                           WorkspaceImage::kDhcpServer, WorkspaceImage::kDnsServer})
    list.append(WorkspaceIcon(i));
  return list;
}

// Index 0 is the adapter picture. ProtocolField gives no icon to an image index outside this list
// of three.
QList<QIcon> ProtocolTreeImages() {
  // The root shows the adapter picture (the same image resource).
  return {WorkspaceIcon(WorkspaceImage::kAdapter), WorkspaceIcon(WorkspaceImage::kProtocol),
          WorkspaceIcon(WorkspaceImage::kField)};
}

QList<QIcon> FilterTreeImages() {
  return {WorkspaceIcon(WorkspaceImage::kFilterRoot), WorkspaceIcon(WorkspaceImage::kFilterPlain),
          WorkspaceIcon(WorkspaceImage::kFilterContainer)};
}

}  // namespace tramlet
