#include "window/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>

namespace {

const QString kResourceDir = QStringLiteral(":/i18n");
const QString kToolPrefix = QStringLiteral("kestrow-restore_");
const QString kEnglish = QStringLiteral("en");

void install(QTranslator &translator, const QString &file, const QString &directory)
{
    if (translator.load(file, directory))
        QCoreApplication::installTranslator(&translator);
}

} // namespace

Translations::Translations(const QStringList &userLanguages)
{
    const QString language = choose(userLanguages, translated());
    if (language == kEnglish)
        return;
    install(m_tool, kToolPrefix + language, kResourceDir);
    const QString qtDir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // When the full name has no file, load retries with it cut at the underscore: qtbase_de_DE
    // falls back to qtbase_de.
    install(m_qtBase, QStringLiteral("qtbase_") + language, qtDir);
}

Translations::~Translations()
{
    // Either may never have been installed; removing it then does nothing.
    QCoreApplication::removeTranslator(&m_qtBase);
    QCoreApplication::removeTranslator(&m_tool);
}

// QTranslator's own search through the languages is not used: it skips English, which has no
// file, so the tool would take the user's second choice while Qt took the first.
QString Translations::choose(const QStringList &userLanguages, const QStringList &translated)
{
    for (const QString &language : userLanguages) {
        const QLocale locale(language);
        if (locale.language() == QLocale::English)
            return kEnglish;
        // QLocale turns "zh-CN" into "zh_CN", the form the file names use. The whole name must
        // match: de_DE does not serve de_AT.
        if (translated.contains(locale.name()))
            return locale.name();
    }
    return kEnglish;
}

QStringList Translations::translated()
{
    QStringList names;
    for (const QString &file :
         QDir(kResourceDir).entryList({kToolPrefix + QStringLiteral("*.qm")}, QDir::Files))
        names.append(file.sliced(kToolPrefix.size()).chopped(3));
    return names;
}
