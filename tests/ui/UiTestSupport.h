// Helpers of the widget tests: rendering to images, snapshots, synthetic input.
#pragma once

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace tramlet::test {

// The widget as it paints itself, in an image of its size.
inline QImage Grab(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(Qt::magenta);
  widget.render(&image);
  return image;
}

// Saves a look at a control under the build tree's snapshot folder.
inline void SaveSnapshot(const QImage& image, const QString& name) {
  const QString dir = QStringLiteral(TRAMLET_ARTIFACT_DIR);
  QDir().mkpath(dir);
  EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

inline void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, buttons, modifiers);
  QApplication::sendEvent(target, &event);
}

inline bool SameColour(QRgb pixel, const QColor& colour) {
  return QColor(pixel).rgb() == colour.rgb();
}

}  // namespace tramlet::test
