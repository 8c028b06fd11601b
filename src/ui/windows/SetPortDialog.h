// The Set Port Number dialog: the port entries of the protocol definition
// tree in an editable list (protocol, type, port). OK stores the rows in
// Config/SetPorts.Con and applies their ports to the tree at once, so rows
// built afterwards use them; Enter outside a cell editor is OK. Cancel and
// Escape change nothing.
#pragma once

#include <QDialog>

#include <filesystem>

#include "decode/summary/PortMap.h"

class QPushButton;

namespace tramlet {

class CCellEditListCtrl;
class ProtocolTree;

class CSetPortDlg : public QDialog {
  Q_OBJECT

 public:
  CSetPortDlg(ProtocolTree& tree, std::filesystem::path configDir, QWidget* parent = nullptr);

  CCellEditListCtrl* List() const { return list_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  // OK: the rows as the list holds them (edited, some deleted) are stored and
  // applied. A file that cannot be created ends the dialog without either.
  void OnOk();
  // Why the last OK could not store the ports; empty when they were stored.
  const std::string& SaveError() const { return saveError_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Layout();

  ProtocolTree& tree_;
  std::filesystem::path configDir_;
  SetPortModel model_;
  CCellEditListCtrl* list_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::string saveError_;
};

}  // namespace tramlet
