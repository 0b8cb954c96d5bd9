#ifndef DESKTOPSCALE_H
#define DESKTOPSCALE_H

#include <QByteArray>

/*
 * The scale the desktop asks for, read before the application object
 * exists. Qt derives a screen's factor from its logical DPI, and on X11
 * that falls back to the DPI of the monitor's reported physical size when
 * the desktop sets no Xft.dpi: 100 dpi gives a factor of 1.04 nobody chose,
 * and resampled pictures. There the logical DPI is pinned to the base one
 * (QT_FONT_DPI=96); Xft.dpi, QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS and
 * Wayland's scale still set the factor.
 */
class DesktopScale
{
public:
    // The Xft.dpi the X server's resources hold for `display` (the
    // DISPLAY variable's when empty); 0 when none, or no server answers.
    static int xftDpi(const QByteArray &display = QByteArray());
    // Pins the logical DPI where the desktop states none; call before the
    // application object is made.
    static void prepare();
};

#endif // DESKTOPSCALE_H
