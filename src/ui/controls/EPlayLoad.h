// The byte pane of a capture window: a view whose only member is the hex editor
// that shows the selected frame's bytes.
#pragma once

#include "CHexEditCtrl.h"

#include <QWidget>

namespace tramlet {

class EPlayLoad : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHexControlId = 10010;

  explicit EPlayLoad(QWidget* parent = nullptr);

  CHexEditCtrl* HexEdit() const { return hexEdit_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CHexEditCtrl* hexEdit_ = nullptr;  // owned as a child
};

}  // namespace tramlet
