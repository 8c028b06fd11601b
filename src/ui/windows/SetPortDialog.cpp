#include "ui/windows/SetPortDialog.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>

#include "controls/CCellEditListCtrl.h"
#include "controls/ControlFonts.h"
#include "files/ProtocolTree.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

constexpr int kListFontHeight = 12;  // the main frame's list font
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;

QColor ListColour() {
  return QColor(int(kSetPortListColour >> 16 & 0xFF), int(kSetPortListColour >> 8 & 0xFF),
                int(kSetPortListColour & 0xFF));
}

}  // namespace

CSetPortDlg::CSetPortDlg(ProtocolTree& tree, std::filesystem::path configDir, QWidget* parent)
    : QDialog(parent), tree_(tree), configDir_(std::move(configDir)) {
  setObjectName(QStringLiteral("SetPortDialog"));
  setWindowTitle(Qs(kSetPortTitle));
  setAccessibleName(Qs(kSetPortTitle).trimmed());

  list_ = new CCellEditListCtrl(this);  // owned by the dialog
  list_->setObjectName(QStringLiteral("SetPortList"));
  list_->setAccessibleName(QStringLiteral("Port list"));
  list_->SetControlId(kSetPortList);
  list_->setFont(CourierFont(kListFontHeight));
  list_->SetBackgroundColor(ListColour());
  QStringList choices;
  for (std::string_view c : kSetPortTypeChoices) choices << Qs(c);
  list_->SetChoices(choices);
  list_->SetColumnKindCallback([](int column) {
    if (column == kSetPortColType) return CCellEditListCtrl::kDropDownColumn;
    if (column == kSetPortColPort) return CCellEditListCtrl::kTextColumn;
    return -1;  // the protocol name is not edited
  });
  list_->setShowGrid(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->horizontalHeader()->setSectionsClickable(false);
  list_->horizontalHeader()->setSortIndicatorShown(false);
  list_->verticalHeader()->hide();
  int column = 0;
  for (const SetPortListColumn& col : kSetPortColumns) {
    const Qt::Alignment align =
        col.align == SetPortListColumn::Align::Center ? Qt::AlignHCenter : Qt::AlignLeft;
    list_->InsertColumn(column++, Qs(col.header), align, col.width);
  }

  model_.Fill(tree_);
  int row = 0;
  for (const SetPortRow& r : model_.Rows()) {
    list_->InsertItem(row, Qs(r.protocol));
    list_->SetItemText(row, kSetPortColType, Qs(r.type));
    list_->SetItemText(row, kSetPortColPort, Qs(r.port));
    ++row;
  }

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("SetPortOk"));
  ok_->setAccessibleName(QStringLiteral("OK"));
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("SetPortCancel"));
  cancel_->setAccessibleName(QStringLiteral("Cancel"));
  // Enter in a cell editor ends that edit; Enter on the list (or after a
  // click on a protocol name) is OK, which stores and applies what the list
  // shows: leaving with Enter after typing ports must not lose them.
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &CSetPortDlg::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  int listWidth = 0;
  for (const SetPortListColumn& col : kSetPortColumns) listWidth += col.width;
  resize(listWidth + 24, 300);
  Layout();
}

void CSetPortDlg::OnOk() {
  // The list is what the user sees: its rows, edited and with deleted ones
  // gone, are the rows stored.
  std::vector<SetPortRow>& rows = model_.Rows();
  rows.clear();
  for (int r = 0; r < list_->GetItemCount(); ++r) {
    SetPortRow row;
    row.protocol = Us(list_->GetItemText(r, kSetPortColProtocol));
    row.type = Us(list_->GetItemText(r, kSetPortColType));
    row.port = Us(list_->GetItemText(r, kSetPortColPort));
    rows.push_back(std::move(row));
  }
  saveError_.clear();
  if (!model_.Ok(tree_, configDir_, &saveError_) && saveError_.empty())
    saveError_ = (configDir_ / "SetPorts.Con").string() + ": cannot be written";
  accept();
}

void CSetPortDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:  // as Cancel
      model_.Cancel();
      reject();
      return;
    case Qt::Key_Delete:
      // A click on a protocol name leaves the focus with the dialog, not the
      // list; Delete still removes the row selected by that click.
      if (focusWidget() == nullptr || focusWidget() == this || focusWidget() == list_) {
        list_->DeleteSelectedRow();
        return event->accept();
      }
      break;
    default: break;
  }
  QDialog::keyPressEvent(event);
}

void CSetPortDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Layout();
}

void CSetPortDlg::Layout() {
  if (!list_) return;
  const QRect client = rect();
  list_->setGeometry(0, 0, client.width(), std::max(0, client.height() - kSetPortListBottomMargin));
  const int y = client.height() - kSetPortListBottomMargin + (kSetPortListBottomMargin - kButtonHeight) / 2;
  const int gap = 16;
  const int x = (client.width() - 2 * kButtonWidth - gap) / 2;
  ok_->setGeometry(x, y, kButtonWidth, kButtonHeight);
  cancel_->setGeometry(x + kButtonWidth + gap, y, kButtonWidth, kButtonHeight);
}

}  // namespace tramlet
