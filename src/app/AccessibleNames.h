// Names for screen readers (and for tests that drive the program through
// the desktop accessibility interface) on the widgets Qt leaves unnamed: a
// menu bar, a menu (its title), a tool bar's extension button, a combo box's
// drop-down list (the combo box's name). Widgets the windows named stay as
// they are, except the panes of a status bar, which are read by the text
// they show.
#pragma once

class QObject;
class QWidget;

namespace tramlet {

// Names `widget` when it is one of those kinds and still unnamed.
void NameUnnamedWidget(QWidget* widget);

// A label in a status bar: its accessible name becomes the text it shows
// (following every change); a name set before moves to its description.
void NameStatusPane(QWidget* widget);

// Names every such widget of the application when it is first shown
// (polished): windows made later, dialogs and menus included. The filter
// is owned by `application`.
void InstallAccessibleNamer(QObject* application);

}  // namespace tramlet
