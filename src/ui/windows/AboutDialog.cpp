/*
 * Builds the About box: a drawn 32-pixel icon beside the program name and version, a framed
 * notice, and an OK button that accepts the dialog. ApplicationIcon paints a fresh pixmap on each
 * call, and the constructor calls it twice: once for the window icon and once for the label's
 * picture. The dialog's texts come from WindowTexts through Qs, and each one also becomes the
 * accessible name of the widget that shows it.
 */
#include "ui/windows/AboutDialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/windows/WindowTexts.h"

namespace tramlet {

// A dark blue rounded square on a transparent 32-pixel background, with a white wire line and
// three frames above it.
QIcon ApplicationIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(10, 36, 106));
  painter.setPen(Qt::NoPen);
  // The square starts at 1 and is 30 pixels wide, so a one-pixel transparent margin stays around
  // it.
  painter.drawRoundedRect(1, 1, 30, 30, 5, 5);
  painter.setPen(QPen(QColor(255, 255, 255), 2));
  // A wave of frames over a wire.
  painter.drawLine(5, 24, 27, 24);
  // Each frame spans y 10 to 19, above the wire at y 24. The brush is still blue, so the frames
  // are white outlines filled with blue.
  for (int x : {7, 14, 21}) painter.drawRect(x, 10, 5, 9);
  return QIcon(pixmap);
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Qs(kAboutTitle));
  setAccessibleName(Qs(kAboutTitle));
  setObjectName(QStringLiteral("AboutDialog"));
  setWindowIcon(ApplicationIcon());
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(ApplicationIcon().pixmap(32, 32));
  icon->setAccessibleName(QStringLiteral("Tramlet"));
  top->addWidget(icon, 0, Qt::AlignTop);
  // The name carries the version macro, which must be a string literal for QStringLiteral to
  // accept it.
  auto* name = new QLabel(QStringLiteral("Tramlet %1").arg(QStringLiteral(TRAMLET_VERSION_TEXT)), this);
  top->addWidget(name, 1);
  layout->addLayout(top);
  auto* frame = new QGroupBox(Qs(kAboutNoticeFrame), this);
  frame->setAccessibleName(Qs(kAboutNoticeFrame));
  auto* frameLayout = new QVBoxLayout(frame);
  auto* notice = new QLabel(Qs(kAboutNotice), frame);
  notice->setAccessibleName(Qs(kAboutNotice));
  frameLayout->addWidget(notice);
  layout->addWidget(frame);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  // The standard button's label is replaced with a fixed "OK".
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
  // Pressing OK closes the dialog through accept.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace tramlet
