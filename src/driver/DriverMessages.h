// Messages of the packet driver layer, the driver service and the adapter
// information.
//
// The Qt-free core cannot show a message box, so the places that show one hand
// the text and caption to a handler that the front end installs: the GUI shows
// a modal box, tramlet-cli prints the text to standard error. Without a handler
// the message is dropped. Texts are UTF-8, exactly as the program shows them.
#pragma once

#include <functional>
#include <string_view>

namespace tramlet {

inline constexpr std::string_view kCaptionError = "Error!";        // file and device errors
inline constexpr std::string_view kCaptionStartup = "Error !!!";   // start-up and service errors
inline constexpr std::string_view kCaptionWarning = "警告視窗";     // warnings
inline constexpr std::string_view kCaptionPacketLength = "Packet Length !!! ";

using DriverMessageHandler = std::function<void(std::string_view text, std::string_view caption)>;

// Installs the handler (an empty function removes it); returns the previous one.
DriverMessageHandler SetDriverMessageHandler(DriverMessageHandler handler);

// Hands one message to the installed handler. Thread-safe: the reader and send
// threads report through it too.
void ShowDriverMessage(std::string_view text, std::string_view caption);

}  // namespace tramlet
