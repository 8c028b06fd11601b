// The adapter tree of the "Adapter" page as a Qt-free model: a root item with
// the host name, one item per adapter the driver enumerates, and under each
// adapter found in the IP configuration report its six values. The Qt tree
// view shows this model; Select Adapter turns the tree's selection into the
// capture adapter index.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/PacketDriver.h"

namespace tramlet {

inline constexpr int kAdapterImageRoot = 0;
inline constexpr int kAdapterImageAdapter = 1;

// Context-menu selector values that a right-click in the tree sets.
inline constexpr int kContextMenuAdapter = 1;
inline constexpr int kContextMenuNone = 300;

class AdapterTreeModel {
 public:
  using ItemId = int;  // index into items(); kNoItem for none
  static constexpr ItemId kNoItem = -1;

  struct Item {
    std::string text;
    int image = 0;  // normal and selected image are the same
    ItemId parent = kNoItem;
    std::vector<ItemId> children;
    bool expanded = false;
  };

  // Rebuilds tree and combo box from the driver's enumeration and the report
  // in "temp.bpl", then empties the file. Returns false (tree and combo box
  // untouched) when the enumeration fails; it reports its own message.
  bool Build();
  // The same from a given adapter list (tests, and callers that enumerated).
  void BuildFrom(const AdapterList& adapters);

  const std::vector<Item>& items() const { return items_; }
  ItemId root() const { return items_.empty() ? kNoItem : 0; }
  ItemId selected() const { return selected_; }
  void Select(ItemId item);

  // The adapter combo box: the same names in the same order.
  const std::vector<std::string>& comboEntries() const { return combo_; }
  int comboSelection() const { return comboSelection_; }

  // The adapter item of enumeration index k, or kNoItem.
  ItemId AdapterItem(int k) const;
  // The value texts under an adapter item (empty when it has none).
  std::vector<std::string> AdapterValues(ItemId adapterItem) const;

  // Select Adapter: the capture adapter index the selection stands for (and
  // the combo box is set to it); none when nothing is selected.
  std::optional<int> SelectAdapter();

  // A right-click on an item (or on empty space: kNoItem). Returns the
  // context-menu selector: 1 for an item (which becomes selected), 300 else.
  int RightClick(ItemId item);

 private:
  ItemId Add(ItemId parent, std::string text, int image);
  std::vector<Item> items_;
  std::vector<std::string> combo_;
  ItemId selected_ = kNoItem;
  int comboSelection_ = -1;
};

// "Adapter ( " + host name + " ) ".
std::string AdapterRootText(const std::string& hostName);

}  // namespace tramlet
