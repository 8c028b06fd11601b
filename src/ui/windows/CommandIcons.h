// The pictures of the commands in the menus and on the tool bar: the icon of
// the desktop's theme by its freedesktop name (document-open, document-print,
// media-playback-start, ...), or the one drawn for the program (res/icons/,
// carried in the program) where the theme has none or cannot show it.
#pragma once

#include <QIcon>

#include <string_view>

namespace tramlet {

// The command icon named `name`; a null icon for an empty name.
QIcon CommandIcon(std::string_view name);

// The drawn icon alone (what a desktop without an icon theme shows).
QIcon BundledCommandIcon(std::string_view name);

}  // namespace tramlet
