// The captions of the program's message boxes and the one way a layer hands a
// message to the front end.
//
// The Qt-free core cannot show a message box, so the places that show one hand
// the text and caption to a sink that the front end installs: the GUI shows a
// modal box, tramlet-cli prints the text to standard error. Texts are UTF-8,
// exactly as the program shows them.
#pragma once

#include <functional>
#include <string_view>

namespace tramlet {

inline constexpr std::string_view kCaptionError = "Error!";        // file and device errors
inline constexpr std::string_view kCaptionStartup = "Error !!!";   // start-up, service and shortcut errors
inline constexpr std::string_view kCaptionWarning = "警告視窗";     // warnings, window creation failures
inline constexpr std::string_view kCaptionPacketLength = "Packet Length !!! ";

// Receives one message: its text and the caption of the box that shows it.
using MessageSink = std::function<void(std::string_view text, std::string_view caption)>;

}  // namespace tramlet
