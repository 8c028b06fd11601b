// Qt's own texts (the standard dialogs' and buttons' labels) in the
// program's language, Traditional Chinese: Qt's qtbase_zh_TW translations as
// the system installs them (Debian: qt6-translations-l10n).
#pragma once

class QCoreApplication;

namespace tramlet {

// Installs the translations on `app`; false when they are not installed
// (Qt's English texts remain).
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace tramlet
