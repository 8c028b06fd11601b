#include "ui/windows/CommandIcons.h"

#include <QFile>
#include <QString>

// The icons are compiled into a static library: registered by a call, as
// nothing else would keep them in the program.
static void RegisterCommandIcons() { Q_INIT_RESOURCE(command_icons); }

namespace tramlet {
namespace {

// The sizes the icons are drawn in: the menus' 16 pixels, and twice the
// tool bar's 17, which its buttons show halved and sharp.
constexpr int kDrawnSizes[] = {16, 34};

}  // namespace

QIcon BundledCommandIcon(std::string_view name) {
  static const bool registered = (RegisterCommandIcons(), true);
  (void)registered;
  QIcon icon;
  const QString file = QString::fromLatin1(name.data(), qsizetype(name.size())) + QStringLiteral(".png");
  for (int size : kDrawnSizes) {
    const QString path = QStringLiteral(":/icons/%1/").arg(size) + file;
    if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
  }
  return icon;
}

QIcon CommandIcon(std::string_view name) {
  if (name.empty()) return {};
  QIcon themed = QIcon::fromTheme(QString::fromLatin1(name.data(), qsizetype(name.size())));
  // A theme may name a file that this Qt cannot draw (an SVG without the
  // SVG plugin): such an icon would be an empty button.
  if (!themed.isNull() && !themed.pixmap(QSize(16, 16)).isNull()) return themed;
  return BundledCommandIcon(name);
}

}  // namespace tramlet
