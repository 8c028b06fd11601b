// The dockable "Workspace" bar: a tab strip at its bottom and one view per tab,
// of which only the selected tab's view is shown.
#pragma once

#include <QDockWidget>
#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QTabBar>

#include <functional>
#include <vector>

namespace tramlet {

class CWorkspaceBar : public QDockWidget {
  Q_OBJECT

 public:
  static constexpr int kBarId = 456;
  static constexpr int kTabControlId = 107;
  static constexpr int kMaxLabel = 31;
  static constexpr int kImageWidth = 16;
  static constexpr QSize kDefaultSize{369, 100};

  // Makes the view of a page as a child of the given parent, or fails (null).
  using ViewFactory = std::function<QWidget*(QWidget* parent)>;

  explicit CWorkspaceBar(QWidget* parent = nullptr);

  // The tab images: 16-pixel-wide cells of one strip, magenta transparent.
  void SetImageStrip(const QPixmap& strip);

  // Appends a page whose view the factory makes; false when it makes none.
  bool AddView(const QString& label, const ViewFactory& create);
  template <class View>
  bool AddView(const QString& label) {
    return AddView(label, [](QWidget* parent) { return new View(parent); });  // owned by parent
  }

  // Shows the page; answers the selected index.
  int SetActivePage(int index);
  int ActivePage() const { return selected_; }
  QWidget* GetView(int index) const;
  QWidget* CurrentView() const { return GetView(selected_); }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  QTabBar* TabBar() const { return tabs_; }
  // The frame drawn around the pages and the tab strip.
  QFrame* PageFrame() const { return frame_; }
  int PageImage(int index) const;

  QSize sizeHint() const override { return kDefaultSize; }

 signals:
  // The frame's active view changes to this page's view.
  void ActiveViewChanged(QWidget* view);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Page {
    QPointer<QWidget> view;
    QString label;
  };
  bool DockedHorizontally() const;
  void LayoutPages();

  QWidget* body_;    // the bar's client area, owned by the dock widget
  QFrame* frame_;    // the tab control's page frame
  QTabBar* tabs_;
  std::vector<Page> pages_;
  std::vector<QPixmap> images_;
  int selected_ = 0;
};

}  // namespace tramlet
