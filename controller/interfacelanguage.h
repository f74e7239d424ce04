#pragma once

#include <QObject>
#include <QString>

class QTranslator;

// The interface language: one translator, loaded with the chosen catalogue and installed in place of the last
// one, and the language code that every request carries.
class InterfaceLanguage : public QObject
{
    Q_OBJECT

public:
    explicit InterfaceLanguage(QObject *parent = nullptr);
    ~InterfaceLanguage() override;

    // 0 English, 1 Chinese Traditional; any other index loads nothing. Emits languageChanged in every case.
    void choose(int languageIndex);
    // Emits systemLanguageFound with the index of the system's language, when it is one of the two.
    void reportSystemLanguage();
    // "en" or "zh_hk": changes only when a catalogue has been installed.
    QString languageCode() const { return code; }

signals:
    void languageChanged();
    void systemLanguageFound(int language);

private:
    QString code = QStringLiteral("en");
    // Installed in the application while it holds a catalogue.
    QTranslator *translator = nullptr;
};
