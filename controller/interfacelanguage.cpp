/*
 * Switches the interface language by loading a compiled catalogue from the resources into a
 * QTranslator and installing it in place of the one held, and tells which of the two supported
 * languages the system locale names. choose and reportSystemLanguage share one numbering, the
 * position in the catalogues table: 0 English, 1 Chinese Traditional. The held translator is a
 * child of this object, and the destructor uninstalls it from the application.
 */
#include "interfacelanguage.h"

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
// Position here is the language index that choose takes and systemLanguageFound reports; the code
// is what languageCode returns once that catalogue is installed.
const Catalogue catalogues[] = {
    {":/internationalization/os_language_English.qm", "en"},
    {":/internationalization/os_language_ChineseTraditional.qm", "zh_hk"},
};
} // namespace

InterfaceLanguage::InterfaceLanguage(QObject *parent)
    : QObject(parent)
{
}

InterfaceLanguage::~InterfaceLanguage()
{
    // removeTranslator is a static call on the application, so it is made only while the
    // application object still exists; the translator is deleted with this object as its child.
    if (translator && QCoreApplication::instance())
        QCoreApplication::removeTranslator(translator);
}

void InterfaceLanguage::choose(int languageIndex)
{
    // Loaded into a fresh translator first, so that a catalogue that fails to load leaves the current one in place.
    bool loaded = false;
    auto *next = new QTranslator(this);
    // Only the two table positions are read; any other index leaves loaded false, so next is
    // deleted and the current catalogue stays.
    if (languageIndex == 0 || languageIndex == 1) {
        loaded = next->load(QString::fromLatin1(catalogues[languageIndex].resource));
        qCDebug(lcLanguage) << "translator load ret:" << int(loaded);
    }
    if (loaded) {
        // The old translator is uninstalled and deleted only after the new catalogue has loaded,
        // so a failed load changes nothing.
        if (translator)
            QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
        // If installing fails, translator stays null and next is deleted below: no catalogue is
        // installed until the next successful choice.
        loaded = QCoreApplication::installTranslator(next);
    }
    if (loaded) {
        translator = next;
        code = QString::fromLatin1(catalogues[languageIndex].code);
    } else {
        delete next;
    }
    qCDebug(lcLanguage) << "load ret" << int(loaded);
    emit languageChanged();
}

void InterfaceLanguage::reportSystemLanguage()
{
    // QLocale() is the default locale, the system's unless a default was set; a Chinese locale of
    // any script or territory reports 1, and any other language reports nothing.
    switch (QLocale().language()) {
    case QLocale::English:
        qCDebug(lcLanguage) << "系统语言:"
                            << "英文";
        emit systemLanguageFound(0);
        break;
    case QLocale::Chinese:
        qCDebug(lcLanguage) << "系统语言:"
                            << "中文";
        emit systemLanguageFound(1);
        break;
    default:
        break;
    }
}
