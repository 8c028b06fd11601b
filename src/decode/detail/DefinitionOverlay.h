// The field definitions the detail decoder rewrites for the frame it shows.
//
// The variable protocols (text lines, TFTP, DNS names, SNMP, RADIUS, TCP
// options) describe each frame's own layout by rewriting their definitions.
// Those rewrites live here, keyed by protocol name, over the shared protocol
// definition tree, which the decoder only reads: the Protocol page, the row
// builder and the filter keep seeing the definitions as loaded, and a walk
// never edits the list it iterates.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "files/ProtocolTree.h"

namespace tramlet {

class DefinitionOverlay {
 public:
  using Definitions = std::vector<std::string>;

  // The rewritten definitions of the protocol `name`, or null when the
  // entry's own definitions stand.
  const Definitions* Find(std::string_view name) const {
    for (const Slot& s : slots_)
      if (s.active && s.name == name) return &s.definitions;
    return nullptr;
  }
  Definitions* Find(std::string_view name) {
    return const_cast<Definitions*>(static_cast<const DefinitionOverlay&>(*this).Find(name));
  }

  // The definitions of `entry` to rewrite: on first use a copy of the entry's
  // own. The reference stays valid until the slot is dropped.
  Definitions& Writable(const ProtocolItem& entry) {
    const std::string_view name = entry.Name();
    Slot* free = nullptr;
    for (Slot& s : slots_) {
      if (s.active && s.name == name) return s.definitions;
      if (!s.active && !free) free = &s;
    }
    Slot& s = free ? *free : slots_.emplace_back();
    s.active = true;
    s.name.assign(name);
    s.definitions.clear();
    for (const auto& def : entry.children) s.definitions.push_back(def->text);
    return s.definitions;
  }

  // Replaces the definitions of `entry` by `definitions`.
  void Set(const ProtocolItem& entry, std::initializer_list<std::string_view> definitions) {
    Definitions& d = Writable(entry);
    d.assign(definitions.begin(), definitions.end());
  }

  // The entry's own definitions stand again.
  void Drop(std::string_view name) {
    for (Slot& s : slots_)
      if (s.active && s.name == name) s.active = false;
  }
  void Clear() {
    for (Slot& s : slots_) s.active = false;
  }

 private:
  struct Slot {
    bool active = false;
    std::string name;
    Definitions definitions;
  };
  std::deque<Slot> slots_;  // stable addresses; slots are reused, never erased
};

}  // namespace tramlet
