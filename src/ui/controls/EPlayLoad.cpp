#include "EPlayLoad.h"

#include <QResizeEvent>

namespace tramlet {

EPlayLoad::EPlayLoad(QWidget* parent) : QWidget(parent), hexEdit_(new CHexEditCtrl(this)) {
  hexEdit_->SetControlId(kHexControlId);
  hexEdit_->setGeometry(rect());
  hexEdit_->SetData({}, true);  // empty and read-only until a frame is selected
  hexEdit_->show();
}

void EPlayLoad::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (hexEdit_ != nullptr) hexEdit_->setGeometry(QRect(QPoint(0, 0), event->size()));
}

}  // namespace tramlet
