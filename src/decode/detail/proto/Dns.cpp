// DNS: the question name, shown raw (label lengths as the characters they
// are), and the "Name" definition rewritten to the name's length.
#include "decode/detail/Format.h"
#include "decode/detail/proto/Routines.h"

namespace tramlet::detail {

std::size_t DnsName(Walk& w, std::string_view label, std::size_t index) {
  const long pos = w.Pos();
  if (!w.Inside(pos, 1)) return w.DefinitionCount();  // past the captured bytes: the walk ends
  std::string item(label);
  item += " = ";
  const long n = ZeroTerminatedText(w.frame, pos, &item);
  w.Add(item);
  w.g += n + 1;
  w.bitsLeft = 8;
  for (const auto& entry : w.tree.Root().children) {
    if (entry->text.find("DNS") == std::string::npos) continue;
    for (std::size_t k = 0; k < entry->children.size(); ++k) {
      ProtocolItem& def = *entry->children[k];
      if (def.text.find("Name") == std::string::npos) continue;
      std::string text;
      Appendf(text, "Name,%ld", n + 1);
      w.tree.SetText(def, std::move(text));
      return entry.get() == w.entry ? k + 1 : index + 1;
    }
    break;
  }
  return index + 1;
}

}  // namespace tramlet::detail
