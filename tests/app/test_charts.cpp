// The bar and ring charts as drawn: axis, bars, permanent tooltips and labels; sections,
// their labels and colours; the empty cases; and the table of counts.

#include "app/research/responses_table.h"
#include "app/widgets/bar_chart.h"
#include "app/widgets/chart_text.h"
#include "app/widgets/pie_chart.h"
#include "app/widgets/theme.h"
#include "core/research/response_counts.h"
#include "test_util.h"

#include <QApplication>
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QTest>
#include <QValueAxis>
#include <algorithm>

using namespace tolvane;

namespace {

// The texts the renderer drew as axis labels, bottom to top.
QStringList axisLabels(QChartView &view) {
    QList<QGraphicsTextItem *> items;
    for (QGraphicsItem *item : view.scene()->items())
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item);
            text && text->isVisible() && !text->toPlainText().isEmpty())
            items << text;
    std::sort(items.begin(), items.end(),
              [](QGraphicsTextItem *a, QGraphicsTextItem *b) { return a->scenePos().y() > b->scenePos().y(); });
    QStringList texts;
    for (auto *t : items)
        texts << t->toPlainText();
    return texts;
}

QList<ChartText *> chartTexts(QChartView &view) {
    QList<ChartText *> out;
    for (QGraphicsItem *item : view.scene()->items())
        if (auto *t = dynamic_cast<ChartText *>(item)) out << t;
    return out;
}

template <typename View> void showAt(View &view, int width) {
    view.resize(width, view.height());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(50);
}

QColor pixel(QWidget &w, QPointF at) {
    return w.grab().toImage().pixelColor(at.toPoint());
}

} // namespace

class TestCharts : public QObject {
    Q_OBJECT
private slots:
    void barChart() {
        MyBarChart chart({1, 3}, {"Yes", "No"}, paletteFor(2));
        showAt(chart, 600);
        QCOMPARE(chart.height(), 350);
        QCOMPARE(chart.axisTop(), 4.0);
        QCOMPARE(chart.valueAxis()->max(), 4.0);
        QCOMPARE(chart.valueAxis()->min(), 0.0);
        QCOMPARE(chart.labelInterval(), 1.0);
        // Counts: whole-number ticks only.
        QCOMPARE(axisLabels(chart), (QStringList{"0", "1", "2", "3", "4"}));
        QCOMPARE(chart.tooltipText(0), QStringLiteral("Yes\n1"));
        QCOMPARE(chart.tooltipText(1), QStringLiteral("No\n3"));

        const QRectF first = chart.barRect(0);
        const QRectF second = chart.barRect(1);
        QCOMPARE(first.width(), 22.0);
        QVERIFY(qAbs(second.height() - 3 * first.height()) < 0.5);
        QCOMPARE(first.bottom(), second.bottom());
        // The tallest bar reaches 3 / 4 of the plot.
        QVERIFY(qAbs(second.height() - chart.chart()->plotArea().height() * 3 / 4) < 0.5);

        // The tooltips sit above their bars, the names below, all visible at once.
        QStringList tips;
        QStringList names;
        for (ChartText *t : chartTexts(chart)) {
            QVERIFY(t->isVisible());
            if (t->text().contains(u'\n')) {
                QCOMPARE(t->colour(), QColor(Qt::black));
                const QRectF bar = t->text().startsWith(QLatin1String("Yes")) ? first : second;
                QVERIFY(t->rect().bottom() <= bar.top());
                QCOMPARE(t->rect().center().x(), bar.center().x());
                tips << t->text();
            } else {
                QVERIFY(t->rect().top() >= first.bottom());
                QCOMPARE(t->rect().height(), 22.0);
                names << t->text();
            }
        }
        tips.sort();
        names.sort();
        QCOMPARE(tips, (QStringList{"No\n3", "Yes\n1"}));
        QCOMPARE(names, (QStringList{"No", "Yes"}));

        // The bars are painted in their colours.
        const QPointF mid = chart.mapFromScene(chart.chart()->mapToScene(second.center()));
        QCOMPARE(pixel(chart, mid), chartPalette().at(1));
    }

    void coloursRepeat() {
        QList<double> values;
        QStringList labels;
        for (int i = 0; i < 11; ++i) {
            values << i + 1;
            labels << QString::number(i);
        }
        MyBarChart bars(values, labels, paletteFor(values.size()));
        QCOMPARE(bars.barColour(10), chartPalette().at(0));
        QCOMPARE(bars.barColour(9), chartPalette().at(9));
        MyPieChart pie(values, paletteFor(values.size()), QStringLiteral("Responses"), nullptr, false);
        QCOMPARE(pie.series()->count(), 11);
        QCOMPARE(pie.series()->slices().at(10)->color(), chartPalette().at(0));
        QCOMPARE(pie.sectionColour(10), chartPalette().at(0));
    }

    // The axis's numbers read as the locale writes them.
    void barChartInTheLocale() {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        MyBarChart chart({730}, {"Households"}, paletteFor(1));
        QLocale::setDefault(before);
        showAt(chart, 600);
        QCOMPARE(axisLabels(chart), (QStringList{"0", "200", "400", "600", "800", "1,000"}));
    }

    void emptyBarChart() {
        MyBarChart chart({}, {}, paletteFor(0));
        showAt(chart, 400);
        QCOMPARE(chart.axisTop(), 0.0);
        QVERIFY(axisLabels(chart).isEmpty());
        QVERIFY(chartTexts(chart).isEmpty());
    }

    void pieLabels_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("1, 1, 2") << QList<double>{1, 1, 2} << QStringList{"25.0%", "25.0%", "50.0%"};
        QTest::newRow("single") << QList<double>{5} << QStringList{"100.0%"};
        QTest::newRow("thirds") << QList<double>{1, 2} << QStringList{"33.3%", "66.7%"};
    }
    void pieLabels() {
        QFETCH(QList<double>, values);
        QFETCH(QStringList, labels);
        MyPieChart chart(values, paletteFor(values.size()), QStringLiteral("Responses"), nullptr, false);
        showAt(chart, 500);
        QCOMPARE(chart.height(), 320);
        QCOMPARE(chart.sectionLabels(), labels);
        QCOMPARE(chart.series()->count(), values.size());
        double share = 0;
        for (qsizetype i = 0; i < values.size(); ++i)
            share += chart.series()->slices().at(i)->percentage();
        QVERIFY(qAbs(share - 1.0) < 1e-9);
        // Each label is bold text on its own section, 92 pixels from the centre, in the ink that
        // reads on the section's colour.
        const QPointF centre = chart.centre();
        QStringList inks, wanted;
        for (qsizetype i = 0; i < values.size(); ++i)
            wanted << inkOn(chart.sectionColour(i)).name();
        for (ChartText *t : chartTexts(chart)) {
            if (t->text() == QLatin1String("Responses")) {
                QVERIFY(qAbs(t->rect().center().x() - centre.x()) < 0.5);
                QVERIFY(qAbs(t->rect().center().y() - centre.y()) < 0.5);
                QVERIFY(t->font().bold());
                continue;
            }
            inks << t->colour().name();
            QVERIFY(t->font().bold());
            const QPointF d = t->rect().center() - centre;
            QVERIFY(qAbs(std::hypot(d.x(), d.y()) - MyPieChart::labelRadius()) < 0.5);
        }
        inks.sort();
        wanted.sort();
        QCOMPARE(inks, wanted);
        // The first section starts at twelve o'clock: just right of the top of the ring is
        // its colour; the hole is not coloured.
        const QPointF top = chart.mapFromScene(chart.chart()->mapToScene(centre + QPointF(12, -110)));
        QCOMPARE(pixel(chart, top), chartPalette().at(0));
        const QPointF hole = chart.mapFromScene(chart.chart()->mapToScene(centre + QPointF(0, 40)));
        QCOMPARE(pixel(chart, hole), QColor(Qt::white));
    }

    void emptyPie() {
        MyPieChart chart({}, paletteFor(0), QStringLiteral("Responses"), nullptr, false);
        showAt(chart, 400);
        QCOMPARE(chart.series()->count(), 0);
        const QList<ChartText *> texts = chartTexts(chart);
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts.front()->text(), QStringLiteral("Responses"));
    }

    void table() {
        auto counts = [](QStringList labels, QList<double> values, qint64 respondents = 0, bool multiple = false) {
            AnswerCounts c;
            c.labels = std::move(labels);
            c.values = std::move(values);
            c.respondents = respondents;
            c.multiple = multiple;
            return c;
        };
        ResponsesTable t(counts({"A", "B"}, {2, 1}, 3), paletteFor(2));
        QCOMPARE(t.rows(),
                 (QList<QStringList>{{"Response", "Count", "Percentage"}, {"A", "2", "67%"}, {"B", "1", "33%"}}));
        QCOMPARE(t.note(), QString());
        // Each answer's row carries its colour in the chart.
        for (int i = 0; i < 2; ++i) {
            const QString name = QStringLiteral("colour of %1").arg(QLatin1Char(char('A' + i)));
            auto *chip = test::named<QLabel>(&t, name, false);
            QVERIFY2(chip, qPrintable(name));
            QCOMPARE(chip->pixmap().toImage().pixelColor(0, 0), paletteFor(2).at(i));
        }
        ResponsesTable zero(counts({"A", "B"}, {1, 2}, 0, true), paletteFor(2)); // no respondent to take it of
        QCOMPARE(zero.rows().at(1).at(2), QStringLiteral("0%"));
        QCOMPARE(zero.rows().at(2).at(2), QStringLiteral("0%"));
        QVERIFY(ResponsesTable(counts({}, {}), {}).rows().isEmpty());
        QVERIFY(ResponsesTable(counts({"A"}, {}), {}).rows().isEmpty());

        // Several choices: shares of the ten respondents, which add up to more than 100 %.
        ResponsesTable several(counts({"Well", "Tap", "River"}, {9, 6, 1}, 10, true), paletteFor(3));
        QCOMPARE(several.rows(), (QList<QStringList>{{"Response", "Count", "% of respondents"},
                                                     {"Well", "9", "90%"},
                                                     {"Tap", "6", "60%"},
                                                     {"River", "1", "10%"}}));
        QCOMPARE(several.note(), QStringLiteral("10 respondents"));
    }

    // Counting a question of several choices keeps its respondents apart from its answers.
    void respondentsOfSeveralChoices() {
        const AnswerCounts c = answerCounts(
            test::j("{'type':'checkbox','responses':[['Tap','Well'],['Well'],[],['River','Tap','Well']]}"));
        QCOMPARE(c.respondents, qint64(4));
        QVERIFY(c.multiple);
        QCOMPARE(c.total(), 6.0);
        QCOMPARE(c.percentBase(), 4.0);
        const AnswerCounts one = answerCounts(test::j("{'type':'option','responses':['Yes','No','Yes']}"));
        QVERIFY(!one.multiple);
        QCOMPARE(one.percentBase(), 3.0);
    }
};

QTEST_MAIN(TestCharts)
#include "test_charts.moc"
