#pragma once

#include <QColor>
#include <QString>

class QApplication;

namespace tolvane {

// The colour scheme generated from the seed colour 0xFF000156 (a very dark blue).
struct ColorScheme {
    QColor seed;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor surface;
    QColor surfaceContainer;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor error;
    QColor success;

    static ColorScheme fromSeed(QColor seed);
};

const ColorScheme &appColors();

// Text to write on `ground`: white or black, whichever contrasts more (a chart's labels
// on its coloured sections).
QColor inkOn(const QColor &ground);

// The blue of an edit (pencil) button, beside the error red of a delete.
QColor editInk();

// Loads the bundled fonts, sets Inter as the application font and installs the palette and
// the style sheet.
void applyTheme(QApplication &app);

// The family name of the bundled Merriweather Black ("MerriWeather" in the design).
QString merriweatherFamily();

QString styleSheet(const ColorScheme &c);

} // namespace tolvane
