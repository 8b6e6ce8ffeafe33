// The contrast reader of the look tests: it must flag pale text and pass readable text, or the
// looks' checks prove nothing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "tests/support/HVXTextContrast.h"

namespace {

// The parent must already have a layout, as the label is added to it without a check. Qt does not
// fill a child label's background by itself, so autoFillBackground is what makes paper visible
// behind the ink.
QLabel* label(QWidget& parent, const QString& text, const QColor& ink, const QColor& paper) {
    auto* label = new QLabel(text, &parent);
    label->setObjectName(text);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Window, paper);
    label->setPalette(palette);
    parent.layout()->addWidget(label);
    return label;
}

}  // namespace

TEST(HVXTextContrast, RatiosFollowTheWcagFormula) {
    // The formula adds 0.05 to both luminances, so black and white give 1.05 / 0.05 = 21, the
    // highest ratio possible.
    EXPECT_NEAR(HVXContrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(HVXContrastRatio(Qt::white, Qt::white), 1.0, 0.01);
    EXPECT_NEAR(HVXContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.02);
}

TEST(HVXTextContrast, PaleRunsAreListedAndReadableOnesNot) {
    QWidget window;
    new QVBoxLayout(&window);
    struct Row {
        const char* text;
        QColor ink;
        QColor paper;
        bool low;
    };
    // Readable and pale pairs on both light and dark paper, so a reader that judged only the ink
    // or only the paper would get a row wrong.
    const QList<Row> rows = {
        {"Black on white", Qt::black, Qt::white, false},
        {"White on near-black", Qt::white, QColor(0x21, 0x24, 0x2B), false},
        {"Pale grey on white", QColor(0xC3, 0xCF, 0xD7), Qt::white, true},
        {"Dark blue on near-black", QColor(0x00, 0x20, 0x4E), QColor(0x18, 0x19, 0x1B), true},
    };
    for (const Row& row : rows) label(window, row.text, row.ink, row.paper);
    // Its text must appear neither among the low runs nor in the count at the end.
    auto* disabled = new QPushButton(QStringLiteral("Disabled"), &window);
    disabled->setEnabled(false);
    window.layout()->addWidget(disabled);
    window.resize(320, 240);
    window.show();

    const QStringList low = HVXLowContrastRuns(window);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const bool listed = std::any_of(low.begin(), low.end(), [&](const QString& line) {
            return line.contains(QString::fromLatin1(row.text));
        });
        EXPECT_EQ(listed, row.low) << low.join('\n').toStdString();
    }
    EXPECT_FALSE(low.join('\n').contains("Disabled")) << "inactive controls are exempt";
    const QList<HVXShownText> runs = HVXTextRunsOf(window);
    // One run for each label and none for the button. Without this, a readable label that was
    // never read would pass as not low.
    EXPECT_EQ(runs.size(), rows.size());
}
