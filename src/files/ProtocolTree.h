// The protocol definition tree: root "Ethernet", one entry per protocol
// ("NAME (CODE),OFFSET", image 1) with its field definitions ("Label,CODE",
// image 2) as children. Filled from the Protocol/*.Pro files at start-up; the
// row builder, the summaries, the detail decoder, the capture filter and the
// port map all work on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tramlet {

inline constexpr std::string_view kProtocolRootText = "Ethernet";
inline constexpr int kProtocolRootImage = 0;
inline constexpr int kProtocolEntryImage = 1;
inline constexpr int kProtocolFieldImage = 2;
inline constexpr std::size_t kProtocolTokenMax = 59;  // longer tokens are cut

// Shown (caption "Error!") when a definition file cannot be opened.
inline constexpr std::string_view kProtocolFileNotOpened = "The file was not opened\n";
// Shown (caption "Error!") when the definition folder exists but cannot be read.
inline constexpr std::string_view kProtocolFolderNotOpened = "The protocol definition folder was not opened";
// A definition file is read whole; anything larger is no definition file (the
// ones delivered are a few hundred bytes).
inline constexpr std::uint64_t kProtocolFileMaxBytes = 1 << 20;

// The message of a definition file that was not loaded: the file, the
// program's text and, in parentheses, why ("not a regular file", ...).
std::string ProtocolFileNotOpenedMessage(const std::filesystem::path& path, std::string_view reason);

struct ProtocolItem {
  std::string text;  // UTF-8
  int image = 0;
  ProtocolItem* parent = nullptr;
  std::vector<std::unique_ptr<ProtocolItem>> children;

  // The protocol name: the text up to its first blank.
  std::string_view Name() const;
  // The code: the text between the first "(" and the first ")" after it;
  // empty when there is none.
  std::string_view Code() const;
  // The base offset: the integer after the last comma, 0 without a comma.
  int BaseOffset() const;
};

class ProtocolTree {
 public:
  ProtocolTree();
  ProtocolTree(const ProtocolTree&) = delete;
  ProtocolTree& operator=(const ProtocolTree&) = delete;

  ProtocolItem& Root() { return root_; }
  const ProtocolItem& Root() const { return root_; }

  // ---- loading ----
  enum class LoadStatus { Loaded, NotOpened, AlreadyLoaded, NoParent, Empty };
  // Adds one protocol and its fields from a .Pro file (CP950 text). With
  // `sort`, the new entry's siblings are sorted alphabetically afterwards.
  // Only a regular file of at most kProtocolFileMaxBytes is read; any other
  // gives NotOpened, shown through the file message sink.
  LoadStatus LoadProtocolFile(const std::filesystem::path& path, bool sort);
  // The same from the file's contents.
  LoadStatus LoadProtocolText(std::string_view contents, bool sort);

  struct FolderResult {
    bool folderFound = false;
    int loaded = 0;
    std::vector<std::filesystem::path> notOpened;  // each shown as kProtocolFileNotOpened
    std::string folderError;                       // the folder exists but could not be read (shown too)
  };
  // Loads every regular *.Pro file of the folder in file-name order, so the
  // result does not depend on the directory's order. Remembers the folder for
  // ReloadProtocol.
  FolderResult LoadProtocolFolder(const std::filesystem::path& folder);

  // Deletes the first root entry named `name` (with its definitions) and
  // loads NAME.Pro from the protocol folder again, sorting the root's children.
  LoadStatus ReloadProtocol(std::string_view name);

  // ---- lookups ----
  // The first root entry whose text contains `key`; its name goes to `name`
  // (left unchanged when nothing is found).
  bool LookupProtocol(std::string_view key, std::string& name) const;
  const ProtocolItem* FindByKey(std::string_view key) const;
  // The first root entry whose name (text before its first blank) is `name`.
  ProtocolItem* FindEntry(std::string_view name);
  const ProtocolItem* FindEntry(std::string_view name) const;

  // Reads (mode 0) or replaces (mode 1) the code of the root entries whose
  // whole name equals `name`. A trailing " (" on `name` is accepted (callers
  // pass "TFTP (" to mean the whole name TFTP). Mode 0 returns the first
  // match's code; mode 1 writes `newCode` into every match whose code differs
  // and returns the last match's old code. No match: empty text.
  std::string ProtocolPort(std::string_view name, std::string_view newCode, int mode);

  // ---- edits: every change goes through here so that lookups stay current ----
  ProtocolItem* AddChild(ProtocolItem& parent, std::string text, int image);
  void Remove(ProtocolItem& item);  // not the root
  void SetText(ProtocolItem& item, std::string text);
  void SortChildren(ProtocolItem& item);

  // The item the last load selected and expanded (the tree view follows it).
  const ProtocolItem* Selected() const { return selected_; }
  // Bumped on every change; views and caches compare it.
  std::uint64_t Version() const { return version_; }

 private:
  void Changed() {
    ++version_;
    keyCache_.clear();
    keyIndex_.clear();
    keyIndexBuilt_ = false;
  }
  void BuildKeyIndex() const;

  ProtocolItem root_;
  std::filesystem::path folder_;
  const ProtocolItem* selected_ = nullptr;
  std::uint64_t version_ = 0;
  // Key -> first matching root entry (or null); cleared on every change.
  mutable std::unordered_map<std::string, const ProtocolItem*> keyCache_;
  // Every text of a key's shape (6, 8 or 9 characters whose fourth from the
  // end is ')', as "06),34", "0800),14", "(0050),54") found in a root entry's
  // text, with the first entry it is found in: a key of that shape is looked
  // up here instead of in every entry's text. Built on the first such lookup
  // after a change.
  mutable std::unordered_map<std::string, const ProtocolItem*> keyIndex_;
  mutable bool keyIndexBuilt_ = false;
};

// A copy of a protocol definition tree's entries and fields (every text and
// image, in order) into `to`, which must be freshly made: a window or a tail
// that builds rows over definitions of its own (the TFTP entry's moves stay
// in the copy).
void CopyProtocolTree(const ProtocolTree& from, ProtocolTree& to);

}  // namespace tramlet
