/*
 * Contro's language switch: loads the chosen catalogue from the resources into a new translator
 * and installs it, and tells whether the system locale is English (0) or Chinese (1). The
 * catalogue table uses the same numbering as InterfaceLanguage's.
 */
#include "contro.h"
#include "logging.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace
{
struct Catalogue {
    const char *resource;
    const char *code;
};
const Catalogue catalogues[] = {
    {":/internationalization/os_language_English.qm", "en"},
    {":/internationalization/os_language_ChineseTraditional.qm", "zh_hk"},
};
} // namespace

void Contro::changeLanguage(int languageIndex)
{
    // Every switch adds a translator on top; the earlier ones stay installed as fallbacks.
    auto *translator = new QTranslator(QCoreApplication::instance());
    bool loaded = false;
    if (languageIndex == 0 || languageIndex == 1) {
        // Indexes other than 0 and 1 never touch the table and leave loaded false.
        loaded = translator->load(QString::fromLatin1(catalogues[languageIndex].resource));
        qCDebug(lcLanguage) << "translator load ret:" << int(loaded);
    }
    // Installing is tried only after a successful load; languageCode changes only when both
    // succeed.
    if (loaded && QCoreApplication::installTranslator(translator)) {
        languageCode = QString::fromLatin1(catalogues[languageIndex].code);
    } else {
        loaded = false;
        delete translator;
    }
    qCDebug(lcLanguage) << "load ret" << int(loaded);
    emit languageChanged();
}

void Contro::getLocalLanguage()
{
    // Any Chinese locale, whatever its script, maps to 1, the Chinese Traditional catalogue; other
    // languages emit nothing.
    switch (QLocale().language()) {
    case QLocale::English:
        qCDebug(lcLanguage) << "系统语言:"
                            << "英文";
        emit sendDefaultLanguage(0);
        break;
    case QLocale::Chinese:
        qCDebug(lcLanguage) << "系统语言:"
                            << "中文";
        emit sendDefaultLanguage(1);
        break;
    default:
        break;
    }
}
