// The About box: the program's icon, the notice and an OK button.
#pragma once

#include <QDialog>

namespace tramlet {

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

// The program's icon, drawn (the installation carries no artwork).
QIcon ApplicationIcon();

}  // namespace tramlet
