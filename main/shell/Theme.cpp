#include "main/shell/Theme.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <optional>
#include <stdexcept>
#include <utility>

namespace tessaly::theme {

namespace {

// Scanned by hand rather than with QRegularExpression: a pattern kept for the process pins PCRE's
// compiled code and its library pages, half a megabyte of resident memory for one read at start.
bool name_start(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool name_char(QChar c) {
    return name_start(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
           c == QLatin1Char('-');
}

// The length of the name at `at` (its first letter), 0 when none starts there.
qsizetype name_length(const QString& text, qsizetype at) {
    if (at >= text.size() || !name_start(text[at])) return 0;
    qsizetype end = at + 1;
    while (end < text.size() && name_char(text[end]))
        ++end;
    return end - at;
}

QString without_comments(const QString& sheet) {
    QString text;
    text.reserve(sheet.size());
    for (qsizetype at = 0; at < sheet.size();) {
        const qsizetype open = sheet.indexOf(QLatin1String("/*"), at);
        if (open < 0) {
            text += QStringView(sheet).mid(at);
            break;
        }
        text += QStringView(sheet).mid(at, open - at);
        const qsizetype close = sheet.indexOf(QLatin1String("*/"), open + 2);
        // An unclosed comment runs to the end, as it does for Qt's own reader.
        at = close < 0 ? sheet.size() : close + 2;
    }
    return text;
}

// "@name: value;" alone on its line: the name and the value, or nothing.
std::optional<std::pair<QString, QString>> definition(QStringView line) {
    const QStringView trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('@')) || !trimmed.endsWith(QLatin1Char(';'))) return std::nullopt;
    const QString text = trimmed.toString();
    const qsizetype length = name_length(text, 1);
    if (length == 0) return std::nullopt;
    qsizetype at = 1 + length;
    while (at < text.size() && text[at].isSpace())
        ++at;
    if (at >= text.size() || text[at] != QLatin1Char(':')) return std::nullopt;
    const QString value = text.mid(at + 1, text.size() - at - 2);
    if (value.contains(QLatin1Char(';'))) return std::nullopt;
    return std::pair{text.mid(1, length), value.trimmed()};
}

} // namespace

QString expand(const QString& sheet) {
    const QString text = without_comments(sheet);
    QHash<QString, QString> values;
    QString rules;
    rules.reserve(text.size());
    for (qsizetype at = 0; at <= text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        if (end < 0) end = text.size();
        const QStringView line = QStringView(text).mid(at, end - at);
        if (const auto defined = definition(line))
            values.insert(defined->first, defined->second);
        else
            rules += line;
        if (end < text.size()) rules += QLatin1Char('\n');
        at = end + 1;
    }

    QString out;
    out.reserve(rules.size());
    for (qsizetype at = 0; at < rules.size();) {
        const qsizetype mark = rules.indexOf(QLatin1Char('@'), at);
        if (mark < 0) {
            out += QStringView(rules).mid(at);
            break;
        }
        out += QStringView(rules).mid(at, mark - at);
        // A name runs to its last letter, digit or hyphen, so "@row" never eats into "@row-height".
        const qsizetype length = name_length(rules, mark + 1);
        if (length == 0) {
            out += QLatin1Char('@');
            at = mark + 1;
            continue;
        }
        const QString name = rules.mid(mark + 1, length);
        const auto value = values.constFind(name);
        if (value == values.constEnd())
            throw std::runtime_error("the theme uses @" + name.toStdString() + ", which it does not define");
        out += *value;
        at = mark + 1 + length;
    }
    return out;
}

QString load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("cannot read the theme file " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    const QString sheet = expand(QString::fromUtf8(file.readAll()));
    QDir::setSearchPaths(QStringLiteral("theme"),
                         {QFileInfo(path).absolutePath() + QStringLiteral("/theme")});
    return sheet;
}

} // namespace tessaly::theme
