/*
 * Builds a dock widget whose client area holds a sunken frame, a bottom-edge tab strip and one
 * child view per page, all placed by hand in LayoutPages rather than by a layout. AddView appends
 * a page and its tab; SetActivePage, reached directly or through the strip's currentChanged, hides
 * and disables the old view, shows the new one and emits ActiveViewChanged. Tab signals are
 * blocked whenever the code itself moves the strip's selection, so each change passes through
 * SetActivePage once. An event filter on the client area re-runs the layout on every resize.
 */
#include "CWorkspaceBar.h"

#include "ControlFonts.h"

#include <QBitmap>
#include <QEvent>
#include <QFontDatabase>
#include <QMainWindow>
#include <QMessageBox>

#include <algorithm>

namespace tramlet {

namespace {

// The bar's client area; its size hint gives the bar its default size when docked.
class WorkspaceBody : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return CWorkspaceBar::kDefaultSize; }
};

}  // namespace

CWorkspaceBar::CWorkspaceBar(QWidget* parent)
    : QDockWidget(QStringLiteral("Workspace"), parent),
      body_(new WorkspaceBody(this)),
      frame_(new QFrame(body_)),
      tabs_(new QTabBar(body_)) {
  setObjectName(QStringLiteral("Workspace"));
  setAllowedAreas(Qt::AllDockWidgetAreas);
  // Without DockWidgetClosable the user can move or float the bar but not close it.
  setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  setWidget(body_);
  frame_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  tabs_->setShape(QTabBar::RoundedSouth);
  tabs_->setDrawBase(false);
  tabs_->setExpanding(false);
  tabs_->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  tabs_->setObjectName(QString::number(kTabControlId));
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { SetActivePage(index); });
  // Resizes of the client area, not of the dock widget itself, drive LayoutPages.
  body_->installEventFilter(this);
}

void CWorkspaceBar::SetImageStrip(const QPixmap& strip) {
  images_.clear();
  // Whole cells only: a 40-pixel-wide strip gives cells at x 0 and 16 and drops its last 8 pixels.
  for (int x = 0; x + kImageWidth <= strip.width(); x += kImageWidth) {
    QPixmap cell = strip.copy(x, 0, kImageWidth, strip.height());
    cell.setMask(cell.createMaskFromColor(QColor(255, 0, 255)));
    images_.push_back(cell);
  }
  // Existing tabs take the cell of their own index; tabs beyond the last cell keep whatever icon
  // they had.
  for (int i = 0; i < tabs_->count(); ++i) {
    if (static_cast<std::size_t>(i) < images_.size()) tabs_->setTabIcon(i, QIcon(images_[static_cast<std::size_t>(i)]));
  }
}

// Page i uses image cell i, so the image index is the page index, or -1 outside the pages.
int CWorkspaceBar::PageImage(int index) const {
  return (index >= 0 && index < PageCount()) ? index : -1;
}

bool CWorkspaceBar::AddView(const QString& label, const ViewFactory& create) {
  QWidget* view = create ? create(body_) : nullptr;
  if (view == nullptr) {
    QMessageBox::critical(this, QString(), QStringLiteral("Out of memory creating a view.\n"));
    return false;
  }
  // The factory may have used another parent; the view must be a child of the body for LayoutPages
  // to place it.
  view->setParent(body_);
  // A page is known by its tab's label, unless its view has a name of its own.
  if (view->accessibleName().isEmpty()) view->setAccessibleName(label.left(kMaxLabel));
  view->resize(0, 0);
  view->raise();
  view->hide();
  pages_.push_back({view, label.left(kMaxLabel)});
  const int index = PageCount() - 1;
  // The first page is selected and shown at once; later pages wait hidden and disabled, leaving
  // the selection unchanged.
  if (index == 0) {
    selected_ = 0;
    view->setEnabled(true);
    view->show();
    emit ActiveViewChanged(view);
  } else {
    view->setEnabled(false);
    view->hide();
  }
  {
    // addTab emits currentChanged when the first tab appears; blocking keeps that from re-entering
    // SetActivePage mid-registration.
    const QSignalBlocker block(tabs_);
    tabs_->addTab(pages_.back().label);
    if (static_cast<std::size_t>(index) < images_.size()) tabs_->setTabIcon(index, QIcon(images_[static_cast<std::size_t>(index)]));
    tabs_->setCurrentIndex(selected_);
  }
  LayoutPages();
  return true;
}

int CWorkspaceBar::SetActivePage(int index) {
  // Out-of-range or unchanged indexes answer the current page; the strip's own signal for the
  // current tab ends here too.
  if (index == -1 || index == selected_ || index < 0 || index >= PageCount()) return selected_;
  if (QWidget* old = GetView(selected_)) {
    // Disabling as well as hiding keeps inactive views out of focus and input.
    old->setEnabled(false);
    old->hide();
  }
  QWidget* view = GetView(index);
  view->setEnabled(true);
  view->show();
  view->setFocus(Qt::OtherFocusReason);
  selected_ = index;
  {
    // Blocking stops a direct call from firing currentChanged back into this method; from the
    // strip's signal this re-selects the same tab.
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(index);
  }
  emit ActiveViewChanged(view);
  return selected_;
}

QWidget* CWorkspaceBar::GetView(int index) const {
  if (index < 0 || index >= PageCount()) return nullptr;
  // The QPointer answers null once the view is destroyed.
  return pages_[static_cast<std::size_t>(index)].view;
}

bool CWorkspaceBar::DockedHorizontally() const {
  // Floating, or outside a main window, counts as horizontal and takes the smaller edge allowance.
  if (isFloating()) return true;
  const auto* frame = qobject_cast<const QMainWindow*>(parentWidget());
  if (frame == nullptr) return true;
  const Qt::DockWidgetArea area = frame->dockWidgetArea(const_cast<CWorkspaceBar*>(this));
  return area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
}

void CWorkspaceBar::LayoutPages() {
  const int w = body_->width();
  const int h = body_->height();
  // Docked at the left or right the bar keeps a little more room for its edge.
  const int usable = h - (DockedHorizontally() ? 14 : 18);
  frame_->setGeometry(7, 7, w - 14, usable);
  // Example: a 369x100 body docked at the bottom gives usable 86, a 355x86 frame at (7, 7), and
  // 350x60 views at (9, 9).
  const int viewHeight = usable - 26;
  // The tab strip stands on the frame's inner bottom edge, below the pages;
  // where the style's tabs are higher than the room left, they are squeezed
  // into it rather than hanging out of the frame.
  const int inner = frame_->geometry().top() + frame_->contentsRect().bottom() + 1;
  // With a 2-pixel frame line inner is 7 + 83 + 1 = 91; a 20-pixel tab hint gives tabTop 71 and
  // height 20, while a 25-pixel hint is held at 69 and squeezed to 22.
  const int tabTop = std::max(9 + viewHeight, inner - tabs_->sizeHint().height());
  tabs_->setGeometry(9, tabTop, w - 18, std::max(0, inner - tabTop));
  for (const Page& page : pages_) {
    if (page.view) page.view->setGeometry(9, 9, w - 19, viewHeight);
  }
}

bool CWorkspaceBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == body_ && event->type() == QEvent::Resize) LayoutPages();
  // The event is passed on, not consumed, so the body still handles its own resize.
  return QDockWidget::eventFilter(watched, event);
}

}  // namespace tramlet
