// The theme's colour pairs against WCAG 2 AA: 4.5:1 for text, 3:1 for icons, borders and
// other parts of controls. The ratios are computed from the colours, not judged by eye.

#include "app/admin/admin_widgets.h"
#include "app/widgets/theme.h"

#include <QTest>
#include <cmath>

using namespace tolvane;

namespace {

// WCAG 2's relative luminance of an sRGB colour.
double luminance(const QColor &colour) {
    // Undoes the sRGB gamma: a straight line for the darkest values, a power curve above them.
    auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    // The weights add up to 1, so white has luminance 1 and black 0. Alpha is not looked at, so
    // the colours compared must be opaque.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter and the result
// lies between 1 and 21. The 0.05 also keeps the divisor above zero for black.
double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    // Black and white give 1.05 / 0.05 = 21, compared as a rounded 210 to keep floating-point
    // error out. A colour against itself divides equal numbers, which is exactly 1.
    void ratioOfKnownPairs() {
        // The formula's own fixed points.
        QCOMPARE(qRound(contrast(Qt::black, Qt::white) * 10), 210);
        QCOMPARE(contrast(Qt::white, Qt::white), 1.0);
    }

    // Each row names the ink, its ground and the least ratio allowed. A colour used on several
    // grounds needs a row for each, since a pass on one says nothing about another.
    void pairsMeetAA_data() {
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<double>("least");
        const ColorScheme &c = appColors();
        const double text = 4.5, part = 3.0;
        const QColor white(Qt::white);
        QTest::newRow("text on the surface") << c.onSurface << c.surface << text;
        QTest::newRow("secondary text on the surface") << c.onSurfaceVariant << c.surface << text;
        QTest::newRow("secondary text on a container") << c.onSurfaceVariant << c.surfaceContainer << text;
        QTest::newRow("text on a card") << c.onSurface << white << text;
        QTest::newRow("text buttons and links") << c.primary << c.surface << text;
        QTest::newRow("filled buttons") << c.onPrimary << c.primary << text;
        QTest::newRow("tonal surfaces") << c.onPrimaryContainer << c.primaryContainer << text;
        QTest::newRow("error text") << c.error << c.surface << text;
        QTest::newRow("success text") << c.success << c.surface << text;
        QTest::newRow("paid or verified chip") << white << chipGreen() << text;
        QTest::newRow("pending chip") << white << chipOrange() << text;
        QTest::newRow("field and card borders") << c.outline << c.surface << part;
        QTest::newRow("delete icon") << c.error << white << part;
        QTest::newRow("icons on a container") << c.onSurfaceVariant << c.primaryContainer << part;
        QTest::newRow("white icons on the primary bar") << white << c.primary << part;
    }
    void pairsMeetAA() {
        QFETCH(QColor, ink);
        QFETCH(QColor, ground);
        QFETCH(double, least);
        const double ratio = contrast(ink, ground);
        // A ratio equal to the limit passes. The message rounds to two decimals, so a failing
        // 4.497 is printed as 4.50.
        QVERIFY2(ratio >= least, qPrintable(QStringLiteral("%1 on %2: %3:1, below %4:1")
                                                .arg(ink.name(), ground.name())
                                                .arg(ratio, 0, 'f', 2)
                                                .arg(least)));
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
