/*
 * Derives the application's colours from one seed and applies them together with the bundled
 * fonts. A ColorScheme built from the seed feeds both the palette and the style sheet, whose named
 * placeholders are replaced by the scheme's colours. applyTheme ties this together at start-up and
 * also records the family name that merriweatherFamily returns. The ink functions stand apart from
 * the scheme: one computes a contrast, the other returns a fixed colour.
 */
#include "app/widgets/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <cmath>

namespace tolvane {

namespace {
// Holds this default until applyTheme has loaded the font and read its real family name, and keeps
// it if loading fails.
QString g_merriweather = QStringLiteral("Merriweather");

// Only the hue of the seed survives; its own saturation and lightness are replaced by the
// arguments. A very dark seed can therefore still give a pale container or a near-white surface.
QColor tone(const QColor &seed, double saturation, double lightness) {
    QColor hsl = seed.toHsl();
    return QColor::fromHslF(hsl.hslHueF(), saturation, lightness);
}
} // namespace

ColorScheme ColorScheme::fromSeed(QColor seed) {
    // Tones of the seed's hue, as a Material 3 scheme builds them: a mid-dark primary for
    // filled controls, a pale container, near-white surfaces with a hint of the hue.
    ColorScheme c;
    // Each "on" colour is meant for text on its namesake, so the two lightnesses have to stay far
    // apart: 0.94 for the primary container against 0.16 for its text. Changing one tone means
    // checking its partner.
    c.seed = seed;
    c.primary = tone(seed, 0.52, 0.47);
    c.onPrimary = QColor(Qt::white);
    c.primaryContainer = tone(seed, 1.0, 0.94);
    c.onPrimaryContainer = tone(seed, 1.0, 0.16);
    c.surface = tone(seed, 1.0, 0.99);
    c.surfaceContainer = tone(seed, 0.45, 0.955);
    c.onSurface = tone(seed, 0.15, 0.11);
    c.onSurfaceVariant = tone(seed, 0.10, 0.30);
    c.outline = tone(seed, 0.08, 0.48);
    c.outlineVariant = tone(seed, 0.15, 0.85);
    // Error and success are fixed, so red and green keep their meaning whatever the seed's hue.
    c.error = QColor(0xBA, 0x1A, 0x1A);
    c.success = QColor(0x1B, 0x7F, 0x3B);
    return c;
}

QColor inkOn(const QColor &ground) {
    // WCAG 2's relative luminance L of the ground: white against it is 1.05 / (L + 0.05),
    // black (L + 0.05) / 0.05.
    auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    // The channels are made linear before they are weighted, since stored sRGB values are not
    // proportional to light.
    const double l =
        0.2126 * channel(ground.redF()) + 0.7152 * channel(ground.greenF()) + 0.0722 * channel(ground.blueF());
    // The two ratios meet at a luminance of about 0.179: darker grounds get white, lighter ones
    // black. Mid grey 0x808080 has about 0.216, where white reaches 3.9 and black 5.3, so it gets
    // black. A tie goes to white.
    return 1.05 / (l + 0.05) >= (l + 0.05) / 0.05 ? QColor(Qt::white) : QColor(Qt::black);
}

QColor editInk() {
    return QColor(0x1E, 0x63, 0xD6);
}

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const ColorScheme &appColors() {
    static const ColorScheme scheme = ColorScheme::fromSeed(QColor::fromRgba(0xFF000156));
    return scheme;
}

// Gives the loaded font's name only after applyTheme has run; a caller that asks earlier gets the
// default.
QString merriweatherFamily() {
    return g_merriweather;
}

// Fills a template in which %name stands for a scheme colour. A new placeholder also needs a
// replace call below, or it stays in the sheet as plain text that Qt cannot parse as a colour.
QString styleSheet(const ColorScheme &c) {
    auto n = [](const QColor &col) { return col.name(QColor::HexRgb); };
    // In the field rules, focus widens the border from 1 to 2 pixels and takes 1 pixel off the
    // padding, so the text does not shift: 1 + 8 equals 2 + 7. The combo box repeats this at its
    // right edge with 28 and 27. Its rules have to follow the general field rules, whose padding
    // shorthand would otherwise override them.
    QString css = QStringLiteral(R"(
QWidget { color: %onSurface; }
QMainWindow, QWidget#page { background: %surface; }
QLabel[role="title"] { font-size: 22px; font-weight: 600; }
QLabel[role="subtitle"] { font-size: 15px; color: %onSurfaceVariant; }
QLabel[role="caption"] { font-size: 12px; color: %onSurfaceVariant; }
QFrame[card="true"] { background: white; border: 1px solid %outlineVariant; border-radius: 16px; }
QPushButton {
  background: %primary; color: %onPrimary; border: none; border-radius: 20px;
  padding: 8px 24px; min-height: 24px; font-weight: 600;
}
QPushButton:hover { background: %primaryHover; }
QPushButton:pressed { background: %onPrimaryContainer; }
QPushButton:disabled { background: %outlineVariant; color: %outline; }
QPushButton:focus { outline: none; border: 2px solid %onPrimaryContainer; }
QPushButton[flat="true"], QPushButton[variant="text"] { background: transparent; color: %primary; padding: 8px 12px; }
QPushButton[variant="text"]:hover { background: %primaryContainer; }
QPushButton[variant="outlined"] { background: transparent; color: %primary; border: 1px solid %outline; }
QPushButton[variant="danger"] { background: %error; }
QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QComboBox, QDateEdit {
  background: white; border: 1px solid %outline; border-radius: 8px; padding: 8px 12px;
  selection-background-color: %primaryContainer; selection-color: %onPrimaryContainer;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border: 2px solid %primary; padding: 7px 11px; }
QComboBox { padding-right: 28px; }
QComboBox:focus { padding-right: 27px; }
/* The arrow is drawn into the rounded field: the style's own drop-down button drew a square
   frame over it. */
QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: center right; width: 28px; border: none; background: transparent; }
QComboBox::down-arrow { image: url(:/images/chevron-down.png); width: 12px; height: 12px; }
QTabBar::tab { padding: 8px 16px; margin: 0 4px; border: none; color: %onSurfaceVariant; }
QTabBar::tab:selected { color: %primary; border-bottom: 3px solid %primary; font-weight: 600; }
QTabWidget::pane { border: none; }
QToolTip { background: %onSurface; color: white; border: none; padding: 4px 8px; border-radius: 4px; }
QScrollBar:vertical { background: transparent; width: 10px; }
QScrollBar::handle:vertical { background: %outlineVariant; border-radius: 5px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QListWidget, QTableWidget, QTableView { background: white; border: 1px solid %outlineVariant; border-radius: 12px; }
QHeaderView::section { background: %surfaceContainer; border: none; padding: 8px; font-weight: 600; }
QMenu { background: white; border: 1px solid %outlineVariant; border-radius: 8px; padding: 4px; }
QMenu::item { padding: 8px 24px; border-radius: 4px; }
QMenu::item:selected { background: %primaryContainer; }
QDialog { background: %surface; }
)");
    // The scheme has no hover tone, so it is derived here as a primary 12 % brighter.
    const QColor hover = c.primary.lighter(112);
    // Longer names have to go before the names they begin with. If %onSurface were replaced first,
    // %onSurfaceVariant would become a colour code followed by "Variant", which is no colour. The
    // inserted #rrggbb texts contain no percent sign, so later calls cannot match inside them.
    css.replace(QStringLiteral("%onSurfaceVariant"), n(c.onSurfaceVariant))
        .replace(QStringLiteral("%onSurface"), n(c.onSurface))
        .replace(QStringLiteral("%surfaceContainer"), n(c.surfaceContainer))
        .replace(QStringLiteral("%surface"), n(c.surface))
        .replace(QStringLiteral("%onPrimaryContainer"), n(c.onPrimaryContainer))
        .replace(QStringLiteral("%onPrimary"), n(c.onPrimary))
        .replace(QStringLiteral("%primaryContainer"), n(c.primaryContainer))
        .replace(QStringLiteral("%primaryHover"), n(hover))
        .replace(QStringLiteral("%primary"), n(c.primary))
        .replace(QStringLiteral("%outlineVariant"), n(c.outlineVariant))
        .replace(QStringLiteral("%outline"), n(c.outline))
        .replace(QStringLiteral("%error"), n(c.error));
    return css;
}

// Needs the application object to exist, as Qt's font database does. Widgets that read
// merriweatherFamily should be built after this call.
void applyTheme(QApplication &app) {
    static const char *fonts[] = {":/fonts/Inter-Regular.ttf",   ":/fonts/Inter-Medium.ttf",
                                  ":/fonts/Inter-SemiBold.ttf",  ":/fonts/Inter-Bold.ttf",
                                  ":/fonts/ABeeZee-Regular.ttf", ":/fonts/Merriweather-Black.ttf"};
    for (const char *f : fonts) {
        // A font that cannot be loaded yields -1 and is passed over; the remaining ones are still
        // tried.
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(f));
        // Only this family's name is read back from the file, because the name a font registers
        // under may differ from its file name. Inter is requested by its literal name below.
        if (QString::fromLatin1(f).contains(QLatin1String("Merriweather")) && id >= 0) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty()) g_merriweather = families.first();
        }
    }
    // Inter is the application's font, not a style-sheet rule: a rule would win over every
    // font that code sets (the Merriweather buttons, bold headings).
    QFont font(QStringLiteral("Inter"), 10);
    font.setStyleStrategy(QFont::PreferAntialias);
    app.setFont(font);

    // The palette serves what the style sheet has no rule for, such as links and code that paints
    // with palette colours. Where both set a colour, the style sheet wins, as with the selection
    // in text fields.
    const ColorScheme &c = appColors();
    QPalette p = app.palette();
    p.setColor(QPalette::Window, c.surface);
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::Button, c.primary);
    p.setColor(QPalette::ButtonText, c.onPrimary);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::Link, c.primary);
    app.setPalette(p);
    app.setStyleSheet(styleSheet(c));
}

} // namespace tolvane
