// The -Y EXPR option of list and stats: the display filter the listed rows
// pass through. A bad expression is refused before the file is read, with
// the place and the reason under the expression.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "decode/FrameRow.h"
#include "filter/DisplayFilter.h"

namespace tramlet::cli {

struct FilteredArgs {
  std::vector<std::string> positional;  // the arguments other than -Y EXPR
  DisplayFilter filter;                  // keeps every frame without -Y
  FilterPass pass;                       // the rows are tested in list order
};

// Takes -Y EXPR out of `args`. nullopt, with `status` the exit status to
// end with, when -Y has no expression or the expression is bad.
inline std::optional<FilteredArgs> TakeDisplayFilter(const std::vector<std::string>& args, int& status) {
  FilteredArgs out;
  bool seen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "-Y") {
      out.positional.push_back(args[i]);
      continue;
    }
    if (i + 1 >= args.size()) {
      status = UsageError("-Y needs a display filter expression");
      return std::nullopt;
    }
    if (seen) {
      status = UsageError("-Y is given twice");
      return std::nullopt;
    }
    seen = true;
    const std::string& text = args[++i];
    FilterError error;
    std::optional<DisplayFilter> filter = DisplayFilter::Compile(text, error);
    if (!filter) {
      std::string message = "tramlet-cli: bad display filter: " + error.reason + "\n  ";
      AppendCliText(message, text);
      message += "\n  ";
      // The caret under the place (a column per byte of the plain text).
      message.append(std::size_t(error.position), ' ');
      message += '^';
      if (error.length > 1) message.append(std::size_t(error.length - 1), '~');
      message += '\n';
      std::fputs(message.c_str(), stderr);
      status = kExitUsage;
      return std::nullopt;
    }
    out.filter = std::move(*filter);
  }
  return out;
}

// Whether a listed row passes the filter; the rows of a listing come in
// order, through one pass.
inline bool RowPasses(FilteredArgs& args, const FrameRow& row, const FrameBytes& bytes) {
  return args.filter.KeepsAll() || args.filter.Matches(FilterFrame{row.number, bytes, row.summary, &args.pass});
}

}  // namespace tramlet::cli
