// An installed analyser: the note that says how the group tramlet gives the
// capture rights (at start-up and under the box of a Start that could not
// open an adapter), the first start's desktop entries, and the command
// icons of the tool bar.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QToolBar>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/CaptureRights.h"
#include "app/Startup.h"
#include "capture/CaptureControl.h"
#include "common/RunDirectory.h"
#include "ui/windows/CommandIcons.h"
#include "ui/windows/MainFrame.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(InstalledRights, TheNoteNamesTheGroupTheCapabilityAndWhatToDoNext) {
  struct Case {
    const char* name;
    CaptureGroupMembership membership;
    const char* next;
  };
  const Case cases[] = {
      {"outside the group",
       {true, false, false},
       "To join it: sudo adduser $USER tramlet, then log out and log in again."},
      {"joined, same session",
       {true, true, false},
       "this session began before you joined it: log out and log in again"},
      {"in the group",
       {true, true, true},
       "the capture program has lost its capability: reinstall the package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string note = InstalledRightsNote(c.membership);
    EXPECT_TRUE(Has(note, "capability cap_net_raw")) << note;
    EXPECT_TRUE(Has(note, "members of the group tramlet")) << note;
    EXPECT_TRUE(Has(note, c.next)) << note;
    EXPECT_TRUE(Has(note, "tramlet --demo")) << note;
    EXPECT_FALSE(Has(note, "setcap")) << note;  // the package's business, not the user's
  }
  // The build tree's note stays the setcap lines.
  const std::string built = MissingRightsNote("/src/build/run/tramlet");
  EXPECT_TRUE(Has(built, "sudo setcap cap_net_raw+ep /src/build/run/tramlet")) << built;
  EXPECT_FALSE(Has(built, "group tramlet")) << built;
}

TEST(InstalledRights, OnlyAnInstalledProgramWithoutTheCapabilityAddsTheNoteToTheAdapterBox) {
  const std::string failed(kAdapterOpenFailedMessage);
  const CaptureGroupMembership outside{true, false, false};
  struct Case {
    const char* name;
    std::string text;
    bool installed, capable, noted;
  };
  const Case cases[] = {
      {"installed, no capability", failed, true, false, true},
      {"installed, capable", failed, true, true, false},
      {"build tree", failed, false, false, false},
      {"another message", std::string(kReceiveModeRefusedMessage), true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = WithRightsNote(c.text, c.installed, c.capable, outside);
    EXPECT_EQ(shown.rfind(c.text, 0), 0u) << shown;  // the program's own text comes first, whole
    EXPECT_EQ(Has(shown, "sudo adduser $USER tramlet"), c.noted) << shown;
    if (!c.noted) EXPECT_EQ(shown, c.text);
  }
}

// The first start's entries: from a build tree the program file in the menu
// and on the desktop; installed only a desktop launcher of the installed
// command, never the program file under lib/ nor an entry that would hide
// the package's own in the menu.
TEST(InstalledStart, TheFirstStartsDesktopEntriesPointAtTheInstalledCommand) {
  const fs::path home = std::getenv("HOME");
  const fs::path desktop = home / "Desktop";
  const fs::path menu = fs::path(std::getenv("XDG_DATA_HOME")) / "applications" / "tramlet.desktop";
  fs::create_directories(desktop);
  std::vector<std::string> said;
  const MessageSink sink = [&said](std::string_view text, std::string_view) { said.emplace_back(text); };

  CreateDesktopEntries(FirstStartLauncher(true, "/usr/lib/tramlet/capture/tramlet", home / "run"), sink);
  EXPECT_TRUE(said.empty());
  EXPECT_FALSE(fs::exists(menu));
  const std::string installed = ReadText(desktop / "tramlet.desktop");
  EXPECT_TRUE(Has(installed, "Exec=\"" + InstalledCommand("tramlet").string() + "\"\n")) << installed;
  EXPECT_TRUE(Has(installed, "Icon=tramlet\n")) << installed;
  EXPECT_FALSE(Has(installed, "Path=")) << installed;
  EXPECT_FALSE(Has(installed, "/usr/lib")) << installed;

  CreateDesktopEntries(FirstStartLauncher(false, "/src/build/run/tramlet", "/src/build/run"), sink);
  EXPECT_TRUE(said.empty());
  for (const fs::path& entry : {menu, desktop / "tramlet.desktop"}) {
    const std::string built = ReadText(entry);
    EXPECT_TRUE(Has(built, "Exec=\"/src/build/run/tramlet\"\nPath=/src/build/run\n")) << built;
  }
  fs::remove(menu);
  fs::remove_all(desktop);
}

// Every tool bar button shows a picture: the theme's or the drawn one.
// Print is a printer, not the disk that Save shows. The bar is saved as a
// picture to look at.
TEST(CommandIcons, EveryToolBarButtonHasItsOwnPicture) {
  for (const char* name :
       {"media-playback-start", "media-playback-pause", "media-playback-stop", "document-open",
        "document-save", "document-edit", "edit-copy", "edit-find", "document-print", "network-transmit",
        "view-filter", "network-wired", "help-about"}) {
    SCOPED_TRACE(name);
    const QIcon drawn = BundledCommandIcon(name);
    EXPECT_EQ(drawn.pixmap(QSize(16, 16)).size(), QSize(16, 16));
    EXPECT_EQ(drawn.pixmap(QSize(18, 17)).size(), QSize(17, 17));
  }
  EXPECT_TRUE(CommandIcon("").isNull());

  MainFrame frame;
  frame.resize(900, 300);
  frame.show();
  std::vector<QImage> seen;
  for (QAction* action : frame.ToolBar()->actions()) {
    if (action->isSeparator() || action->text().isEmpty()) continue;
    SCOPED_TRACE(action->toolTip().toStdString());
    const QImage image = action->icon().pixmap(QSize(18, 17)).toImage();
    ASSERT_FALSE(image.isNull());
    for (const QImage& other : seen) EXPECT_NE(image, other);
    seen.push_back(image);
  }
  EXPECT_GE(seen.size(), 13u);
  fs::create_directories(TRAMLET_ARTIFACT_DIR);
  frame.ToolBar()->grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/toolbar.png"));
}

}  // namespace
}  // namespace tramlet
