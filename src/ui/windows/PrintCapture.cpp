/*
 * Prints a capture window's packet list, followed by the decode tree of each marked row, either to
 * a QPrinter or to a PDF file. PrintCapture lays out every line first: the column header, one line
 * per model row, then for each marked row a blank line, a "Frame n" heading and its decode items
 * indented by depth. This lets it know the page count before painting. Each page carries the
 * window title, "Page p of n" and a rule under them. PrintCaptureToPdf writes a hidden ".part"
 * file beside the target and renames it over the target only when pages were printed and the file
 * is not empty.
 */
#include "ui/windows/PrintCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include <filesystem>
#include <system_error>
#include <vector>

#include "decode/detail/DetailDecoder.h"
#include "common/Text.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

// One printed line: a text and how far it is indented (decode lines) or
// whether it is a heading.
struct PrintLine {
  QString text;
  int indent = 0;
  bool heading = false;
};

// The packet list's columns on paper: width in characters (0: the rest).
struct PrintColumn {
  int column;
  int chars;
};
// Widths are in characters; the summary column is last and takes whatever room remains.
constexpr PrintColumn kPrintColumns[] = {{kColNumber, 7}, {kColDest, 19},    {kColSource, 19},
                                         {kColLength, 6}, {kColRelTime, 14}, {kColSummary, 0}};

QString RowLine(const FrameRow& row, int totalChars) {
  QString line;
  for (const PrintColumn& c : kPrintColumns) {
    const QString cell = Qs(row.Column(c.column));
    if (c.chars == 0) {
      line += cell;
    } else {
      // Each fixed cell is cut to chars - 1 and padded, so at least one space separates it from
      // the next column; a 25-character destination becomes 18 characters plus one space, 19 in
      // all.
      line += cell.left(c.chars - 1).leftJustified(c.chars, QLatin1Char(' '));
    }
  }
  // The whole line is cut to the page width in characters, which usually shortens the summary.
  return line.left(totalChars);
}

QString HeaderLine(int totalChars) {
  QString line;
  for (const PrintColumn& c : kPrintColumns) {
    const QString cell = PacketColumnHeader(c.column);
    line += c.chars == 0 ? cell : cell.left(c.chars - 1).leftJustified(c.chars, QLatin1Char(' '));
  }
  return line.left(totalChars);
}

// Depth-first, so each item is followed by its children at depth + 1; each depth level indents the
// line by two characters when painted.
void AddTree(const std::vector<DecodeItem>& items, int depth, std::vector<PrintLine>& lines) {
  for (const DecodeItem& item : items) {
    lines.push_back({Qs(item.text), depth, false});
    AddTree(item.children, depth + 1, lines);
  }
}

}  // namespace

int PrintCapture(QPrinter& printer, CChildFrame& child, DetailDecoder& decoder) {
  QPainter painter;
  // Answers 0 pages when painting cannot start; PrintCaptureToPdf treats 0 as failure.
  if (!painter.begin(&printer)) return 0;
  QFont font(QStringLiteral("Courier"));
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(7.5);
  painter.setFont(font);
  const QFontMetrics metrics(font, &printer);
  const QRect page = painter.viewport();
  const int lineHeight = metrics.lineSpacing();
  // Both floors guard the division: charWidth at least 1, at least 20 characters per line and at
  // least 1 line per page. For example, a page 600 high with lineHeight 12 gives 50 - 2 = 48
  // lines.
  const int charWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
  const int totalChars = std::max(20, page.width() / charWidth);
  const int headerLines = 2;  // the page header and a blank line
  const int perPage = std::max(1, page.height() / lineHeight - headerLines);

  // Every line first, so that the header can say how many pages there are.
  std::vector<PrintLine> lines;
  const PacketListModel* model = child.ListModel();
  lines.push_back({HeaderLine(totalChars), 0, true});
  // Only model row numbers are kept, because for a file in place a reference from Row holds only
  // until the next Row call.
  std::vector<int> marked;  // model rows: a file's rows are built again when wanted
  for (int r = 0; r < model->rowCount(); ++r) {
    const FrameRow& row = model->Row(r);
    lines.push_back({RowLine(row, totalChars), 0, false});
    if (row.mark == 1) marked.push_back(r);
  }
  for (int r : marked) {
    // Copied for the same reason, since decoding may build other rows.
    const FrameRow row = model->Row(r);
    lines.push_back({});
    lines.push_back({QStringLiteral("Frame %1").arg(row.number), 0, true});
    DecodeTree tree;
    DecodeWindowFrame(decoder, child.Core(), row, tree);
    AddTree(tree.items, 0, lines);
  }

  // Ceiling division: 100 lines at 48 per page give 3 pages.
  const int pages = int((lines.size() + std::size_t(perPage) - 1) / std::size_t(perPage));
  const QString file = child.windowTitle();
  QFont bold = font;
  bold.setBold(true);
  for (int p = 0; p < pages; ++p) {
    if (p > 0) printer.newPage();
    painter.setFont(bold);
    const QString pageText = QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages);
    // The title is shortened in the middle to leave room for the page text plus a gap of four
    // characters.
    painter.drawText(QRect(0, 0, page.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(file, Qt::ElideMiddle,
                                        page.width() - metrics.horizontalAdvance(pageText) - 4 * charWidth));
    painter.drawText(QRect(0, 0, page.width(), lineHeight), Qt::AlignRight | Qt::AlignVCenter, pageText);
    painter.drawLine(0, lineHeight + lineHeight / 3, page.width(), lineHeight + lineHeight / 3);
    for (int i = 0; i < perPage; ++i) {
      const std::size_t at = std::size_t(p) * std::size_t(perPage) + std::size_t(i);
      if (at >= lines.size()) break;
      const PrintLine& line = lines[at];
      painter.setFont(line.heading ? bold : font);
      const int x = line.indent * 2 * charWidth;
      const int y = (headerLines + i) * lineHeight;
      painter.drawText(QRect(x, y, page.width() - x, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       metrics.elidedText(line.text, Qt::ElideRight, page.width() - x));
    }
  }
  // A failed end also answers 0, so a truncated output counts as not printed.
  return painter.end() ? pages : 0;
}

bool PrintCaptureToPdf(const QString& path, CChildFrame& child, DetailDecoder& decoder, QString& error) {
  const QFileInfo target(path);
  // The partial file sits in the target's own directory, so the final rename never crosses file
  // systems.
  const QString partial =
      target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".part");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(partial);
  printer.setPageOrientation(QPageLayout::Landscape);
  printer.setDocName(child.windowTitle());
  const int pages = PrintCapture(printer, child, decoder);
  const QFileInfo written(partial);
  // On failure the partial file is removed, and the error names the target path, not the partial
  // one.
  if (pages == 0 || !written.exists() || written.size() == 0) {
    QFile::remove(partial);
    error = QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(path));
    return false;
  }
  // The finished file takes the place of an older one in one step.
  std::error_code ec;
  std::filesystem::rename(partial.toStdString(), path.toStdString(), ec);
  if (ec) {
    QFile::remove(partial);
    error = QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(path));
    return false;
  }
  return true;
}

}  // namespace tramlet
