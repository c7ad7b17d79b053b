// tarnel-gallery: renders every registered sheet of views with realistic sample data, light or
// dark, so a person can look them over.
//
//   tarnel-gallery OUT.png [--dark] [--sheet NAME]   one sheet (default "kit") into OUT.png
//   tarnel-gallery --all DIR [--dark]                every sheet into DIR/NAME-light.png or -dark.png
//   tarnel-gallery --list                            the sheets' names
#include "GallerySheet.h"

#include "ui/kit/Palette.h"
#include "ui/main/ShareCard.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <cstdio>
#include <memory>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

QPalette sheetPalette(Appearance appearance)
{
    return appearancePalette(appearance, QApplication::style()->standardPalette());
}

bool render(const GallerySheet& sheet, Appearance appearance, const QString& out)
{
    std::unique_ptr<QWidget> widget(sheet.build(appearance));
    widget->setAutoFillBackground(true);
    widget->show();
    // Let fold-out and cross-fade animations run to their end.
    auto settle = [](int milliseconds) {
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < milliseconds)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    settle(400);
    // What the preparation changed is drawn on later turns of the loop (a view refreshes
    // once per turn, and its panels lay themselves out after): let those run too.
    if (sheet.prepare) {
        sheet.prepare(widget.get());
        settle(300);
    }
    QApplication::processEvents();
    QPixmap image = widget->grab();
    if (!image.save(out)) {
        std::fprintf(stderr, "tarnel-gallery: could not write %s\n", qPrintable(out));
        return false;
    }
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: tarnel-gallery OUT.png [--dark] [--sheet NAME] | --all DIR [--dark] | --list\n");
    return 64;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QStringList args = QApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage();
    if (args.first() == QStringLiteral("--list")) {
        for (const GallerySheet& sheet : gallerySheets())
            std::printf("%s\n", qPrintable(sheet.name));
        return 0;
    }
    bool all = args.first() == QStringLiteral("--all");
    if (all)
        args.removeFirst();
    if (args.isEmpty())
        return usage();
    QString out = args.takeFirst();
    bool dark = false;
    QString only = QStringLiteral("kit");
    while (!args.isEmpty()) {
        QString arg = args.takeFirst();
        if (arg == QStringLiteral("--dark"))
            dark = true;
        else if (arg == QStringLiteral("--sheet") && !args.isEmpty())
            only = args.takeFirst();
        else
            return usage();
    }
    Appearance appearance = dark ? Appearance::dark : Appearance::light;
    QApplication::setPalette(sheetPalette(appearance));

    int failures = 0;
    bool found = false;
    for (const GallerySheet& sheet : gallerySheets()) {
        if (!all && sheet.name != only)
            continue;
        found = true;
        QString path = all ? QDir(out).filePath(sheet.name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")))
                           : out;
        if (all)
            QDir().mkpath(out);
        if (!render(sheet, appearance, path))
            ++failures;
    }
    if (!found) {
        std::fprintf(stderr, "tarnel-gallery: no sheet named %s\n", qPrintable(only));
        return 64;
    }
    return failures == 0 ? 0 : 1;
}
