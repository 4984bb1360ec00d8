/*
 * Turns a theme file into a plain style sheet. load() reads the text and passes it to expand(),
 * which gathers the definitions while copying the text between them, then replaces the names in a
 * second pass. Because of that order a name may be used above the line that defines it.
 */
#include "main/Theme.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <stdexcept>

namespace tessaly::theme {

QString expand(const QString& sheet) {
    static const QRegularExpression definition(QStringLiteral(R"(^\s*@([A-Za-z][\w-]*)\s*:\s*([^;]*);\s*$)"),
                                               QRegularExpression::MultilineOption);
    // A name runs to its last letter, digit or hyphen, so "@row" never eats into "@row-height".
    static const QRegularExpression use(QStringLiteral(R"(@([A-Za-z][\w-]*))"));

    static const QRegularExpression comment(QStringLiteral(R"(/\*.*?\*/)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    // Removed first, so an @name inside a comment counts neither as a definition nor as a use.
    const QString text = QString(sheet).remove(comment);

    QHash<QString, QString> values;
    QString rules;
    qsizetype last = 0;
    for (auto it = definition.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        // A name defined twice keeps its later value, for the uses above it as well.
        values.insert(match.captured(1), match.captured(2).trimmed());
        rules += text.mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
    }
    rules += text.mid(last);

    QString out;
    last = 0;
    for (auto it = use.globalMatch(rules); it.hasNext();) {
        const auto match = it.next();
        const auto value = values.constFind(match.captured(1));
        if (value == values.constEnd())
            throw std::runtime_error("the theme uses @" + match.captured(1).toStdString() +
                                     ", which it does not define");
        out += rules.mid(last, match.capturedStart() - last);
        // Inserted as it stands and not scanned again, so a value has to be literal text, not
        // another @name.
        out += *value;
        last = match.capturedEnd();
    }
    out += rules.mid(last);
    return out;
}

QString load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("cannot read the theme file " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    const QString sheet = expand(QString::fromUtf8(file.readAll()));
    // Set after expand(), so a sheet that throws leaves the search path as it was.
    QDir::setSearchPaths(QStringLiteral("theme"), {QFileInfo(path).absolutePath() + QStringLiteral("/theme")});
    return sheet;
}

} // namespace tessaly::theme
