#pragma once

#include <QLocale>
#include <QStringList>
#include <QTranslator>

// Installs the tool's texts and Qt's in one language for as long as it lives: the first of the
// user's languages that the tool has (English, the source, or a translated one), else English.
// Qt's texts follow the same choice, so that a box never mixes two languages; the window's fixed
// captions are the same in every language.
class Translations {
public:
    explicit Translations(const QStringList &userLanguages = QLocale().uiLanguages());
    ~Translations();
    Translations(const Translations &) = delete;
    Translations &operator=(const Translations &) = delete;

    // The locale name ("zh_CN") of the first language the tool has, or "en".
    static QString choose(const QStringList &userLanguages, const QStringList &translated);
    // The locale names the tool has translations for.
    static QStringList translated();

    // Whether the tool's texts are in another language than English.
    bool isTranslated() const { return !m_tool.isEmpty(); }

private:
    QTranslator m_tool;
    QTranslator m_qtBase;
};
