/*
 * Loads Qt's qtbase_zh_TW catalogue from Qt's translations folder and installs it on the
 * application.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace tramlet {

bool InstallQtTranslations(QCoreApplication& app) {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_zh_TW"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  // When loading fails, the unique_ptr deletes the translator; only a loaded one is handed over.
  translator->setParent(&app);  // owned by the application from here on
  return QCoreApplication::installTranslator(translator.release());
}

}  // namespace tramlet
