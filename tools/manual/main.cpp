// Typesets the user manual (HTML) into the PDF that Help > Manual opens;
// the pictures it names are read from PICTURES (made by mkshots).
#include "../buildnoise.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextStream>


int main(int argc, char *argv[])
{
    buildnoise::install();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 4) {
        QTextStream(stderr) << "usage: mkmanual MANUAL.html OUTPUT.pdf [PICTURES]\n";
        return 2;
    }
    QFile source(args.at(1));
    if (!source.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "cannot read " << args.at(1) << ": " << source.errorString() << '\n';
        return 1;
    }
    QString html = QString::fromUtf8(source.readAll());
    if (args.size() == 4) {
        // Pictures by absolute path: the document printed is a copy that
        // knows no base folder.
        const QString folder = QDir(args.at(3)).absolutePath() + QLatin1Char('/');
        const QRegularExpression image(QStringLiteral("<img src=\"([^\"/:]+)\""));
        for (auto it = image.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (!QFileInfo::exists(folder + m.captured(1))) {
                QTextStream(stderr) << "no picture " << folder << m.captured(1) << '\n';
                return 1;
            }
        }
        html.replace(image, QStringLiteral("<img src=\"") + folder + QStringLiteral("\\1\""));
    }
    QTextDocument document;
    document.setHtml(html);

    QPdfWriter writer(args.at(2));
    writer.setTitle(QStringLiteral("KTR-20 meterdesk: Software User Manual"));
    writer.setCreator(QStringLiteral("meterdesk"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    document.print(&writer);
    return 0;
}
