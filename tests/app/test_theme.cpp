// The theme's colour pairs against WCAG 2 AA: 4.5:1 for text, 3:1 for icons, borders and
// other parts of controls. The ratios are computed from the colours, not judged by eye.

#include "app/admin/admin_widgets.h"
#include "app/widgets/theme.h"
#include "core/research/response_counts.h"
#include "test_util.h"

#include <QTest>

using namespace tolvane;

namespace {

// Measures each listed pair of theme colours, and the label on each chart colour, against the
// least ratio its row asks for. QtTest runs a slot ending in _data first and then calls the slot
// of the same name once for each row. The two tables share one check, since chartLabelsMeetAA
// hands its rows to pairsMeetAA. The theme colours are fetched from the app's own functions, so a
// changed theme is measured without touching the tables.
double contrast(const QColor &a, const QColor &b) {
    return test::contrastRatio(a, b);
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    // Black and white give (1 + 0.05) / (0 + 0.05) = 21, compared as 210 rounded tenths so that a
    // floating-point remainder can't fail the row.
    void ratioOfKnownPairs() {
        // The formula's own fixed points.
        QCOMPARE(qRound(contrast(Qt::black, Qt::white) * 10), 210);
        QCOMPARE(contrast(Qt::white, Qt::white), 1.0);
    }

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
        QTest::newRow("edit icon") << editInk() << white << part;
        QTest::newRow("edit icon on the surface") << editInk() << c.surface << part;
        QTest::newRow("icons on a container") << c.onSurfaceVariant << c.primaryContainer << part;
        QTest::newRow("white icons on the primary bar") << white << c.primary << part;
    }
    // A pie's labels on each of the chart colours.
    void chartLabelsMeetAA_data() {
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<double>("least");
        for (const QColor &section : chartPalette())
            QTest::newRow(qPrintable(section.name())) << inkOn(section) << section << 4.5;
    }
    // QFETCH finds a column by name in the table of the running slot, so the shared body reads the
    // chart's rows here. The columns of both tables must therefore keep the same names and types.
    void chartLabelsMeetAA() { pairsMeetAA(); }

    void pairsMeetAA() {
        QFETCH(QColor, ink);
        QFETCH(QColor, ground);
        QFETCH(double, least);
        const double ratio = contrast(ink, ground);
        // The comparison uses the unrounded ratio while the message shows two decimals: 4.496
        // fails against 4.5 though it prints as 4.50.
        QVERIFY2(ratio >= least, qPrintable(QStringLiteral("%1 on %2: %3:1, below %4:1")
                                                .arg(ink.name(), ground.name())
                                                .arg(ratio, 0, 'f', 2)
                                                .arg(least)));
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
