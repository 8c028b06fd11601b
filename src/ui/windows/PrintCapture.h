// Print of a capture window: the displayed rows of its packet list, then
// the decode trees of its marked displayed frames, on pages that each carry
// a header with the window's file (its title) and "Page n of m". The same
// pages go to a printer chosen in the system's print dialog or to a PDF
// file.
#pragma once

#include <QString>

class QPrinter;

namespace tramlet {

class CChildFrame;
class DetailDecoder;

// Lays the window out on `printer` (already set up: a device or a PDF file).
// Answers the number of pages, 0 when the printer could not be started.
int PrintCapture(QPrinter& printer, CChildFrame& child, DetailDecoder& decoder);

// Prints the window to the PDF file `path`, written beside it first and
// put in place only when whole. False with `error` set when the file
// cannot be written.
bool PrintCaptureToPdf(const QString& path, CChildFrame& child, DetailDecoder& decoder, QString& error);

}  // namespace tramlet
