/*
 * Maps 1-based line numbers onto the nested items in depth-first order (each header, then its
 * children). One counter is passed by reference through the recursion and counted down at each
 * item.
 */
#include "decode/detail/DecodeTree.h"

namespace tramlet {
namespace {

// Finds the item at 1-based position `line` in tree order, depth-first.
const DecodeItem* Walk(const std::vector<DecodeItem>& items, int& line, int depth, int& outDepth) {
  for (const DecodeItem& item : items) {
    if (--line == 0) {
      outDepth = depth;
      return &item;
    }
    if (const DecodeItem* found = Walk(item.children, line, depth + 1, outDepth)) return found;
  }
  return nullptr;
}

int Count(const std::vector<DecodeItem>& items) {
  int n = 0;
  for (const DecodeItem& item : items) n += 1 + Count(item.children);
  return n;
}

}  // namespace

const DecodeItem* DecodeTree::Line(int line) const {
  if (line < 1) return nullptr;
  int depth = 0;
  return Walk(items, line, 0, depth);
}

int DecodeTree::LineCount() const { return Count(items); }

int DecodeTree::LineDepth(int line) const {
  if (line < 1) return -1;
  // Walk sets the depth only on a hit, so a line past the end stays -1.
  int depth = -1;
  Walk(items, line, 0, depth);
  return depth;
}

}  // namespace tramlet
