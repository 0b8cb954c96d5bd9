/*
 * Reads a text file of meter frames into FrameFixture records, one per line: a kind, hex bytes
 * and, after a bar, key=value expectations. load walks the file line by line, hands the text after
 * the bar to parseExpectations and checks length and checksum with framebuilder::byteSum. It stops
 * at the first bad line with an empty list and a message naming path and line.
 */
#ifndef FRAMEFIXTURES_H
#define FRAMEFIXTURES_H

// Reader for tests/data/frames.txt: meter frames with the readings they
// decode to. Shared by the tests and the benchmarks; the format is described
// at the top of the file.

#include "framebuilder.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct FrameFixture {
    int line = 0;
    QString kind; // live, stored, short, other
    QString name;
    QByteArray frame;
    // Holds every pair after the bar, name included; value() gives an empty string for a missing
    // key.
    QMap<QString, QString> expect;

    bool has(const QString &key) const { return expect.contains(key); }
    QString value(const QString &key) const { return expect.value(key); }
};

namespace framefixtures {

// key=value pairs; a value may be double-quoted to hold blanks.
inline bool parseExpectations(const QString &text, QMap<QString, QString> *out, QString *error)
{
    int i = 0;
    const int n = text.size();
    while (i < n) {
        while (i < n && text.at(i).isSpace())
            ++i;
        if (i >= n)
            break;
        // A key runs to the next '=', so "a b=1" yields key "a b", which the space check below
        // rejects.
        const int eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0) {
            *error = QStringLiteral("expected key=value at \"%1\"").arg(text.mid(i));
            return false;
        }
        const QString key = text.mid(i, eq - i);
        i = eq + 1;
        QString value;
        // A quoted value ends at the next quote with no escape, so it cannot contain one; parsing
        // resumes just after the closing quote.
        if (i < n && text.at(i) == QLatin1Char('"')) {
            const int close = text.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0) {
                *error = QStringLiteral("unterminated quote after %1=").arg(key);
                return false;
            }
            value = text.mid(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const int start = i;
            while (i < n && !text.at(i).isSpace())
                ++i;
            value = text.mid(start, i - start);
        }
        // Checked once the value is read: "=x" fails for its empty key, and a repeated key fails
        // rather than replacing the first.
        if (key.isEmpty() || key.contains(QLatin1Char(' ')) || out->contains(key)) {
            *error = QStringLiteral("bad or repeated key \"%1\"").arg(key);
            return false;
        }
        out->insert(key, value);
    }
    return true;
}

// Loads every frame; on a malformed line returns an empty list and says why.
// Each frame's length byte and checksum must be right: the file holds only
// frames a meter could send.
inline QList<FrameFixture> load(const QString &path, QString *error)
{
    QList<FrameFixture> result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return {};
    }
    QStringList names;
    int lineNo = 0;
    while (!file.atEnd()) {
        ++lineNo;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        auto fail = [&](const QString &why) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNo).arg(why);
            return QList<FrameFixture>();
        };
        FrameFixture f;
        f.line = lineNo;
        const int bar = line.indexOf(QLatin1Char('|'));
        const QString head = (bar < 0 ? line : line.left(bar)).trimmed();
        // Split on spaces, so each byte is its own two-digit token; at least a kind and one byte
        // are needed.
        QStringList tokens = head.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (tokens.size() < 2)
            return fail(QStringLiteral("expected kind and hex bytes"));
        f.kind = tokens.takeFirst();
        if (f.kind != QLatin1String("live") && f.kind != QLatin1String("stored")
            && f.kind != QLatin1String("short") && f.kind != QLatin1String("other"))
            return fail(QStringLiteral("unknown kind \"%1\"").arg(f.kind));
        for (const QString &t : tokens) {
            bool ok = false;
            const uint b = t.toUInt(&ok, 16);
            if (!ok || t.size() != 2 || b > 0xFF)
                return fail(QStringLiteral("bad hex byte \"%1\"").arg(t));
            f.frame.append(char(b));
        }
        if (bar >= 0 && !parseExpectations(line.mid(bar + 1), &f.expect, error))
            return fail(*error);
        f.name = f.expect.value(QStringLiteral("name"));
        // Names must be unique in the file, so a line without a bar always fails here.
        if (f.name.isEmpty() || names.contains(f.name))
            return fail(QStringLiteral("missing or repeated name"));
        names.append(f.name);
        const int length = f.frame.size();
        // The length byte counts the whole frame including the two sum bytes; at least 6 also
        // keeps index 2 in range.
        if (length < 6 || uchar(f.frame.at(2)) != length)
            return fail(QStringLiteral("length byte does not match the frame"));
        // Worked case: for AB CD 06 00 01 7E the sum 0xAB+0xCD+0x06+0x00 is 0x017E, stored high
        // byte first.
        if (framebuilder::byteSum(f.frame, length - 2)
            != quint16((uchar(f.frame.at(length - 2)) << 8) | uchar(f.frame.at(length - 1))))
            return fail(QStringLiteral("wrong checksum"));
        result.append(f);
    }
    // A file with only blanks and comments returns an empty list with a message, just as a failure
    // does.
    if (result.isEmpty())
        *error = QStringLiteral("%1: no frames").arg(path);
    return result;
}

inline QString defaultPath()
{
    return QStringLiteral(MD_TESTDATA "/frames.txt");
}

} // namespace framefixtures

#endif // FRAMEFIXTURES_H
