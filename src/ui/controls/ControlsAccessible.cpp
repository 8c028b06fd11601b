/*
 * Gives the folder tab strip and the shaded progress bar accessibility interfaces through one
 * factory installed with QAccessible. The strip's interface exposes each tab as a child made on
 * demand, registered with QAccessible's cache and deleted along with the strip's interface. A tab
 * interface holds only the strip and an index, so it describes whatever tab now sits at that
 * index. The progress bar's interface reports position, range and step through the value
 * interface, and its formatted text as name and value.
 */
#include "ControlsAccessible.h"

#include "CFolderTabCtrl.h"
#include "CShadedProgressCtrl.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <vector>

namespace tramlet {

namespace {

// One tab of a folder tab strip. It has no object of its own: the strip's
// interface makes and owns it.
class FolderTabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  FolderTabAccessible(CFolderTabCtrl* tabs, int index) : tabs_(tabs), index_(index) {}

  // Valid only while the strip exists and the index is below its tab count, so an interface left
  // past removed tabs reports itself invalid.
  bool isValid() const override { return tabs_ && index_ < tabs_->TabCount(); }
  // No QObject backs a tab; parent() alone links it to the strip's interface.
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(tabs_); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::PageTab; }

  QString text(QAccessible::Text t) const override {
    const CFolderTab* tab = isValid() ? tabs_->GetTab(index_) : nullptr;
    // The blanks around a label only widen its tab.
    return t == QAccessible::Name && tab ? tab->text.trimmed() : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    const CFolderTab* tab = isValid() ? tabs_->GetTab(index_) : nullptr;
    if (tab == nullptr) return {};
    // Tab rectangles are in the strip's coordinates; accessibility wants screen coordinates.
    return {tabs_->mapToGlobal(tab->rect.topLeft()), tab->rect.size()};
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.selected = tabs_->SelectedTab() == index_;
    s.invisible = !tabs_->isVisible();
    // A tab starting at or past the strip's right edge is reported offscreen.
    s.offscreen = tabs_->GetTab(index_)->rect.left() >= tabs_->width();
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // The press is handed to the strip's PressTab; an invalid tab ignores it.
    if (name == pressAction() && isValid()) tabs_->PressTab(index_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<CFolderTabCtrl> tabs_;
  int index_;
};

class FolderTabsAccessible : public QAccessibleWidget {
 public:
  explicit FolderTabsAccessible(CFolderTabCtrl* tabs) : QAccessibleWidget(tabs, QAccessible::PageTabList) {}
  ~FolderTabsAccessible() override {
    // Registered interfaces belong to QAccessible's cache, so each one is deleted there by id.
    for (const QAccessible::Id id : children_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return Tabs()->TabCount(); }

  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    const auto k = static_cast<std::size_t>(index);
    // Ids are cached by index with 0 meaning not yet made; the vector grows only to the highest
    // index asked for.
    if (k >= children_.size()) children_.resize(k + 1, 0);
    if (children_[k] == 0) {
      children_[k] = QAccessible::registerAccessibleInterface(new FolderTabAccessible(Tabs(), index));
    }
    return QAccessible::accessibleInterface(children_[k]);
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < childCount(); ++i) {
      // Each lookup may create that child, since child() builds interfaces on demand.
      if (this->child(i) == child) return i;
    }
    return -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    // Accessibility passes screen coordinates while HitTest takes strip coordinates; anything
    // below 0 counts as no tab.
    const int hit = Tabs()->HitTest(Tabs()->mapFromGlobal(QPoint(x, y)));
    return hit >= 0 ? child(hit) : nullptr;
  }

 private:
  CFolderTabCtrl* Tabs() const { return static_cast<CFolderTabCtrl*>(widget()); }

  // Mutable because the const child() fills it.
  mutable std::vector<QAccessible::Id> children_;
};

class ShadedProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit ShadedProgressAccessible(CShadedProgressCtrl* bar)
      : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  QString text(QAccessible::Text t) const override {
    // Named by the text it shows unless the owner named it.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return Bar()->FormatBarText();
    // The value text is always the formatted bar text, even when the owner named the bar.
    if (t == QAccessible::Value) return Bar()->FormatBarText();
    return QAccessibleWidget::text(t);
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // Position, range and step map straight onto the value interface.
  QVariant currentValue() const override { return Bar()->GetPos(); }
  void setCurrentValue(const QVariant&) override {}  // a progress bar is only shown
  QVariant maximumValue() const override { return Bar()->Upper(); }
  QVariant minimumValue() const override { return Bar()->Lower(); }
  QVariant minimumStepSize() const override { return Bar()->Step(); }

 private:
  CShadedProgressCtrl* Bar() const { return static_cast<CShadedProgressCtrl*>(widget()); }
};

// The key is ignored and the cast decides; other objects get null, leaving them to Qt's other
// factories.
QAccessibleInterface* ControlsFactory(const QString&, QObject* object) {
  if (auto* tabs = qobject_cast<CFolderTabCtrl*>(object)) return new FolderTabsAccessible(tabs);
  if (auto* bar = qobject_cast<CShadedProgressCtrl*>(object)) return new ShadedProgressAccessible(bar);
  return nullptr;
}

}  // namespace

void InstallControlsAccessibility() {
  // A function-local static runs its initializer once, so repeated calls install the factory only
  // once.
  static const bool installed = [] {
    QAccessible::installFactory(ControlsFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace tramlet
