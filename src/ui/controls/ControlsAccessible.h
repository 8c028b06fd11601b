// What screen readers learn of the controls that paint themselves: the folder
// tab strip as a list of page tabs named by their labels (each can be pressed
// like a click), the shaded progress bar as a progress bar named by the text
// it shows, with its range and position.
#pragma once

namespace tramlet {

// Registers the accessibility of the self-painted controls; the controls call
// it when they are made, and once is enough.
void InstallControlsAccessibility();

}  // namespace tramlet
