// The bar above a capture window's packet list: the display filter (checked
// as it is typed, applied with Enter or Apply) and Search (the next or
// previous frame that an expression keeps, that holds a text or a byte
// string, or that has a given number).
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tramlet {

enum class SearchKind;

class FilterBar : public QWidget {
  Q_OBJECT

 public:
  explicit FilterBar(QWidget* parent);

  QLineEdit* FilterEdit() const { return filterEdit_; }
  QPushButton* ApplyButton() const { return apply_; }
  QPushButton* ClearButton() const { return clear_; }
  QCheckBox* StatsOption() const { return statsOption_; }
  QLabel* FilterStatus() const { return filterStatus_; }
  QComboBox* FindKind() const { return findKind_; }
  QLineEdit* FindEdit() const { return findEdit_; }
  QPushButton* NextButton() const { return next_; }
  QPushButton* PreviousButton() const { return previous_; }
  QLabel* FindStatus() const { return findStatus_; }

  // Whether the filter text compiles (a blank text does: it keeps all).
  bool FilterValid() const { return filterValid_; }
  SearchKind Kind() const;
  void SetKind(SearchKind kind);
  // Shows the bar and puts the focus into the filter or the find field.
  void ShowForFilter();
  void ShowForFind();
  void SetFilterStatus(const QString& text);
  void SetFindStatus(const QString& text);

 signals:
  void ApplyRequested(const QString& text);
  void ClearRequested();
  void StatsOptionChanged(bool displayedOnly);
  void FindRequested(bool forward);

 private:
  void CheckFilter();
  void CheckFind();
  void ShowError(QLineEdit* edit, QLabel* status, const QString& text, int position,
                 const QString& reason);

  QLineEdit* filterEdit_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* clear_ = nullptr;
  QCheckBox* statsOption_ = nullptr;
  QLabel* filterStatus_ = nullptr;
  QComboBox* findKind_ = nullptr;
  QLineEdit* findEdit_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* previous_ = nullptr;
  QLabel* findStatus_ = nullptr;
  bool filterValid_ = true;
  QString shownFilterStatus_;  // "Displayed: d of n" shown again once the text is valid
};

// The filter bar's texts.
QString DisplayedStatus(int displayed, int total);

}  // namespace tramlet
