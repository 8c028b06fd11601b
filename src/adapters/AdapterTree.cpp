/*
 * Builds a tree of network adapters in one flat vector, where each item's id is its index and the
 * root is always item 0. BuildFrom puts the host-name root first, then one item and one combo
 * entry per enumerated adapter. An adapter whose trimmed description matches report slot j also
 * gets that slot's six values as children. SelectAdapter and RightClick act on that tree, and the
 * tree must be built before they are called.
 */
#include "adapters/AdapterTree.h"

#include <algorithm>

#include "adapters/IpConfig.h"

namespace tramlet {
namespace {

// Strips trailing spaces, tabs, CR and LF, so that an enumerated description and a report
// description can match despite padding; e.g. "eth0 \r" becomes "eth0".
std::string TrimTrailingBlanks(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.pop_back();
  return s;
}

}  // namespace

std::string AdapterRootText(const std::string& hostName) { return "Adapter ( " + hostName + " ) "; }

// Ids are given in insertion order, so the first Add after a clear gets 0, which root() and
// AdapterItem rely on.
AdapterTreeModel::ItemId AdapterTreeModel::Add(ItemId parent, std::string text, int image) {
  ItemId id = ItemId(items_.size());
  items_.push_back(Item{std::move(text), image, parent, {}, false});
  if (parent != kNoItem) items_[std::size_t(parent)].children.push_back(id);
  return id;
}

void AdapterTreeModel::Select(ItemId item) {
  if (item >= 0 && std::size_t(item) < items_.size()) selected_ = item;
}

bool AdapterTreeModel::Build() {
  AdapterList adapters;
  if (!PacketEnumAdapters(adapters)) return false;
  BuildFrom(adapters);
  return true;
}

void AdapterTreeModel::BuildFrom(const AdapterList& adapters) {
  items_.clear();
  combo_.clear();
  selected_ = kNoItem;
  const ItemId top = Add(kNoItem, AdapterRootText(GetLocalHostName()), kAdapterImageRoot);
  for (int k = 0; k < adapters.count && k < kPacketMaxAdapters; ++k) {
    const std::string& description = adapters.descriptions[std::size_t(k)];
    const ItemId adapter = Add(top, description, kAdapterImageAdapter);
    combo_.push_back(description);
    const std::string name = TrimTrailingBlanks(description);
    IpConfigValues descriptions;
    // The Description values are read from the report again for each adapter, so the report must
    // stay in place until the loop ends.
    ReadIpConfigValues(descriptions, kLabelDescription, false);
    // The j-th block of the report is taken to be the j-th adapter's.
    for (int j = 0; j < adapters.count && j < kIpConfigSlots; ++j) {
      if (TrimTrailingBlanks(descriptions[std::size_t(j)]) != name) continue;
      for (const IpConfigLabel& label : kIpConfigValueLabels) {
        IpConfigValues values;
        ReadIpConfigValues(values, label.label, false);
        Add(adapter, values[std::size_t(j)], label.image);
      }
      selected_ = adapter;
      items_[std::size_t(adapter)].expanded = true;
      break;
    }
  }
  // The report is emptied only here, after every label read above has used it.
  IpConfigValues unused;
  ReadIpConfigValues(unused, "DNS Servers", true);  // empties the report
  selected_ = top;
  items_[std::size_t(top)].expanded = true;
  // With no adapters the combo selection is -1; otherwise it is the first entry.
  comboSelection_ = combo_.empty() ? -1 : 0;
}

AdapterTreeModel::ItemId AdapterTreeModel::AdapterItem(int k) const {
  // The root's children are the adapter items in enumeration order, so k indexes them directly.
  if (items_.empty() || k < 0 || std::size_t(k) >= items_[0].children.size()) return kNoItem;
  return items_[0].children[std::size_t(k)];
}

std::vector<std::string> AdapterTreeModel::AdapterValues(ItemId adapterItem) const {
  std::vector<std::string> out;
  if (adapterItem < 0 || std::size_t(adapterItem) >= items_.size()) return out;
  for (ItemId child : items_[std::size_t(adapterItem)].children) out.push_back(items_[std::size_t(child)].text);
  return out;
}

std::optional<int> AdapterTreeModel::SelectAdapter() {
  if (selected_ == kNoItem) return std::nullopt;
  const Item& item = items_[std::size_t(selected_)];
  // An adapter item stands for itself, a value item for its adapter, the
  // root for its first adapter.
  ItemId target = selected_;
  // For example, selecting the "IP Address" item under the third adapter gives that adapter as the
  // target, index 2. A root with no adapters finds no target and returns none.
  if (item.image != kAdapterImageAdapter) {
    if (item.children.empty()) {
      target = item.parent;  // a value item
    } else if (selected_ == root()) {
      target = item.children.front();
    }
  }
  if (items_.empty()) return std::nullopt;
  const std::vector<ItemId>& adapters = items_[0].children;
  auto it = std::find(adapters.begin(), adapters.end(), target);
  if (it == adapters.end()) return std::nullopt;
  comboSelection_ = int(it - adapters.begin());
  return comboSelection_;
}

int AdapterTreeModel::RightClick(ItemId item) {
  // An id out of range, including kNoItem, returns 300 and leaves the selection as it was.
  if (item < 0 || std::size_t(item) >= items_.size()) return kContextMenuNone;
  selected_ = item;
  return kContextMenuAdapter;
}

}  // namespace tramlet
