/*
 * Builds a hidden two-row bar: a display-filter row (edit, Apply, Clear, a statistics check box
 * and a status label) and a find row (kind box, edit, Find Next, Find Previous and a status
 * label). Each change of either edit, and of the kind box, is checked at once: text that does not
 * compile turns the edit red, disables its buttons and shows the column and reason of the error.
 * The bar only emits requests; ApplyRequested, ClearRequested, FindRequested and
 * StatsOptionChanged are acted on by whoever connects to them. ShowForFilter and ShowForFind show
 * the bar and put the focus in the matching edit.
 */
#include "ui/windows/FilterBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "capture/FrameSearch.h"
#include "filter/DisplayFilter.h"

namespace tramlet {
namespace {

// The search kinds in the order of the kind box.
constexpr SearchKind kKinds[] = {SearchKind::Filter, SearchKind::Text, SearchKind::Bytes,
                                 SearchKind::Number};
// Must stay in the order of kKinds: Kind and SetKind use the box's index into kKinds.
constexpr const char* kKindLabels[] = {"Display filter", "Text", "Hex bytes", "Frame number"};

const QColor kBadBackground(255, 200, 200);
const QColor kGoodBackground(220, 255, 220);

// The style's standard palette is the starting point, so a null colour puts back the plain base
// colour rather than keeping a red or green one.
void SetBackground(QLineEdit* edit, const QColor* colour) {
  QPalette palette = edit->style()->standardPalette();
  if (colour) palette.setColor(QPalette::Base, *colour);
  edit->setPalette(palette);
}

QPushButton* Button(const QString& label, QWidget* parent) {
  auto* b = new QPushButton(label, parent);  // owned by the bar
  b->setAccessibleName(label);
  b->setAutoDefault(false);
  return b;
}

QLabel* FieldLabel(const QString& label, QWidget* buddy, QWidget* parent) {
  auto* l = new QLabel(label, parent);  // owned by the bar
  l->setBuddy(buddy);
  return l;
}

}  // namespace

// For example 3 and 10 give "Displayed: 3 of 10".
QString DisplayedStatus(int displayed, int total) {
  return QStringLiteral("Displayed: %1 of %2").arg(displayed).arg(total);
}

FilterBar::FilterBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FilterBar"));
  setAccessibleName(QStringLiteral("Filter bar"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);

  filterEdit_ = new QLineEdit(this);
  filterEdit_->setObjectName(QStringLiteral("DisplayFilterEdit"));
  filterEdit_->setAccessibleName(QStringLiteral("Display filter"));
  filterEdit_->setPlaceholderText(QStringLiteral("ip.addr == 10.0.0.0/8 && tcp.port == 80"));
  filterEdit_->setClearButtonEnabled(false);
  apply_ = Button(QStringLiteral("Apply"), this);
  clear_ = Button(QStringLiteral("Clear"), this);
  statsOption_ = new QCheckBox(QStringLiteral("Statistics of the displayed rows"), this);
  statsOption_->setAccessibleName(statsOption_->text());
  filterStatus_ = new QLabel(this);
  filterStatus_->setObjectName(QStringLiteral("FilterStatus"));  // read by its text
  grid->addWidget(FieldLabel(QStringLiteral("Display filter:"), filterEdit_, this), 0, 0);
  grid->addWidget(filterEdit_, 0, 1);
  grid->addWidget(apply_, 0, 2);
  grid->addWidget(clear_, 0, 3);
  grid->addWidget(statsOption_, 0, 4);
  grid->addWidget(filterStatus_, 0, 5);

  findKind_ = new QComboBox(this);
  findKind_->setAccessibleName(QStringLiteral("Find by"));
  for (const char* label : kKindLabels) findKind_->addItem(QString::fromLatin1(label));
  // Index 1, so a new bar finds by Text.
  findKind_->setCurrentIndex(1);
  findEdit_ = new QLineEdit(this);
  findEdit_->setObjectName(QStringLiteral("FindEdit"));
  findEdit_->setAccessibleName(QStringLiteral("Find"));
  next_ = Button(QStringLiteral("Find Next"), this);
  previous_ = Button(QStringLiteral("Find Previous"), this);
  findStatus_ = new QLabel(this);
  findStatus_->setObjectName(QStringLiteral("FindStatus"));
  auto* kindRow = new QHBoxLayout;
  kindRow->setSpacing(4);
  kindRow->addWidget(findKind_);
  kindRow->addWidget(findEdit_, 1);
  grid->addWidget(FieldLabel(QStringLiteral("Find:"), findEdit_, this), 1, 0);
  grid->addLayout(kindRow, 1, 1);
  grid->addWidget(next_, 1, 2);
  grid->addWidget(previous_, 1, 3);
  grid->addWidget(findStatus_, 1, 4, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(5, 1);

  connect(filterEdit_, &QLineEdit::textChanged, this, &FilterBar::CheckFilter);
  // Return in either edit clicks its button, so it goes through the same path as a click.
  connect(filterEdit_, &QLineEdit::returnPressed, apply_, &QPushButton::click);
  connect(apply_, &QPushButton::clicked, this, [this] {
    // Apply emits nothing while the text does not compile, even when reached from Return.
    if (filterValid_) emit ApplyRequested(filterEdit_->text());
  });
  connect(clear_, &QPushButton::clicked, this, [this] {
    // Clearing the edit runs CheckFilter through textChanged before ClearRequested goes out.
    filterEdit_->clear();
    emit ClearRequested();
  });
  connect(statsOption_, &QCheckBox::toggled, this, &FilterBar::StatsOptionChanged);
  connect(findEdit_, &QLineEdit::textChanged, this, &FilterBar::CheckFind);
  // The kind box re-checks the text too, as the same text may be a valid query of one kind and not
  // of another.
  connect(findKind_, &QComboBox::currentIndexChanged, this, &FilterBar::CheckFind);
  connect(findEdit_, &QLineEdit::returnPressed, next_, &QPushButton::click);
  connect(next_, &QPushButton::clicked, this, [this] { emit FindRequested(true); });
  connect(previous_, &QPushButton::clicked, this, [this] { emit FindRequested(false); });
  // The bar stays hidden until ShowForFilter or ShowForFind.
  hide();
}

SearchKind FilterBar::Kind() const {
  const int i = findKind_->currentIndex();
  // An index outside kKinds, such as -1 for an empty box, counts as Text.
  return i >= 0 && i < int(std::size(kKinds)) ? kKinds[i] : SearchKind::Text;
}

void FilterBar::SetKind(SearchKind kind) {
  // A kind not in kKinds leaves the box unchanged.
  for (int i = 0; i < int(std::size(kKinds)); ++i)
    if (kKinds[i] == kind) findKind_->setCurrentIndex(i);
}

void FilterBar::ShowForFilter() {
  show();
  filterEdit_->setFocus(Qt::ShortcutFocusReason);
  filterEdit_->selectAll();
}

void FilterBar::ShowForFind() {
  show();
  findEdit_->setFocus(Qt::ShortcutFocusReason);
  findEdit_->selectAll();
}

void FilterBar::SetFilterStatus(const QString& text) {
  // The text is kept even while the filter is invalid, and CheckFilter puts it back in the label
  // once the filter compiles again.
  shownFilterStatus_ = text;
  if (filterValid_) filterStatus_->setText(text);
}

void FilterBar::SetFindStatus(const QString& text) {
  findStatus_->setText(text);
  findStatus_->setAccessibleDescription(text);
}

void FilterBar::ShowError(QLineEdit* edit, QLabel* status, const QString& text, int position,
                          const QString& reason) {
  // The reason's position counts bytes of the UTF-8 text; the bar counts
  // characters from 1.
  const qsizetype column = QString::fromUtf8(text.toUtf8().left(position)).size() + 1;
  const QString message = QStringLiteral("Column %1: %2").arg(column).arg(reason);
  SetBackground(edit, &kBadBackground);
  status->setText(message);
  edit->setAccessibleDescription(message);
  edit->setToolTip(message);
}

void FilterBar::CheckFilter() {
  const QString text = filterEdit_->text();
  FilterError error;
  filterValid_ = DisplayFilter::Compile(text.toStdString(), error).has_value();
  apply_->setEnabled(filterValid_);
  if (!filterValid_) {
    ShowError(filterEdit_, filterStatus_, text, error.position, QString::fromStdString(error.reason));
    return;
  }
  // Blank text gets the plain background instead of green.
  const bool blank = text.trimmed().isEmpty();
  SetBackground(filterEdit_, blank ? nullptr : &kGoodBackground);
  filterStatus_->setText(shownFilterStatus_);
  filterEdit_->setAccessibleDescription(QString());
  filterEdit_->setToolTip(QString());
}

void FilterBar::CheckFind() {
  const QString text = findEdit_->text();
  FilterError error;
  // An empty find text is valid without a query being made, so both buttons stay enabled.
  const bool valid = text.isEmpty() || MakeSearchQuery(Kind(), text.toStdString(), error).has_value();
  next_->setEnabled(valid);
  previous_->setEnabled(valid);
  if (!valid) {
    ShowError(findEdit_, findStatus_, text, error.position, QString::fromStdString(error.reason));
    return;
  }
  SetBackground(findEdit_, nullptr);
  SetFindStatus(QString());
  findEdit_->setToolTip(QString());
}

}  // namespace tramlet
