// Themed controls: recolouring a controls bar of 40 text fields after a look change (target:
// under 2 ms in Release), and 100 key-field colour notifications in one event-loop turn, which
// must give the song table one repaint.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTableWidget>

#include "BenchApplication.h"
#include "Harmovexia/theme/BorderedTextField.h"
#include "Harmovexia/theme/HVXAudioControlsView.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "platform/foundation/HVXNotificationCenter.h"

namespace {

// The recolour benchmark makes this many labels and also reports the number as its "fields"
// counter, so the two stay in step when it changes.
constexpr int kFields = 40;
constexpr int kKeyNotifications = 100;

void BM_RecolourBarOf40Fields(benchmark::State& state) {
    HVXAudioControlsView bar;
    for (int field = 0; field < kFields; ++field) {
        // The sizes repeat every four fields: field 0 gets 18 points, field 1 gets 15.5, and
        // fields 2 and 3 get 12. Forty fields therefore give 10, 10 and 20 labels of the three
        // sizes.
        const double points = field % 4 == 0 ? 18 : field % 4 == 1 ? 15.5 : 12;
        const QString text = field % 4 == 1 ? QStringLiteral("<b>Title</b> %1").arg(field)
                                            : QStringLiteral("Field %1").arg(field);
        // The bar is the label's parent and deletes it, so nothing here frees the labels.
        auto* label = new QLabel(text, &bar);
        label->setFont(HVXFonts::systemFont(points));
    }
    bool dark = false;
    for (auto _ : state) {
        // Flipping the look before each call means that no call repeats the look of the one before
        // it.
        dark = !dark;
        bar.configureTextFields(bar, dark);
    }
    state.counters["fields"] = kFields;
    state.SetLabel("target < 2 ms");
}
BENCHMARK(BM_RecolourBarOf40Fields)->Unit(benchmark::kMillisecond);

// A song table that repaints its rows on each key-colour notification, as its cells do.
class HVXCountingSongTable : public QTableWidget {
public:
    HVXCountingSongTable() : QTableWidget(30, 6) {
        // A table paints its cells on the viewport, so the paint events to count arrive there and
        // not at the table itself.
        viewport()->installEventFilter(this);
        // The callback captures this, so the registration must not outlive the table.
        m_observer = HVXNotificationCenter::defaultCenter().addObserver(
            HVXThemeKeyColorChangedNotification, nullptr,
            [this](const HVXNotification&) { viewport()->update(); });
    }
    int repaints = 0;

protected:
    // The event is only counted, then handed to the base class, whose answer is returned so that
    // painting goes on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++repaints;
        return QTableWidget::eventFilter(watched, event);
    }

private:
    HVXNotificationObserver m_observer;
};

void BM_KeyFieldNotificationsInOneTurn(benchmark::State& state) {
    HVXCountingSongTable table;
    table.resize(600, 400);
    table.show();
    BorderedKeyTextFieldCell keyCell;
    keyCell.setEditorController([] { return QStringLiteral("8A"); });
    // Delivers the paint events caused by show() before timing starts.
    QCoreApplication::processEvents();
    int turns = 0;
    for (auto _ : state) {
        table.repaints = 0;
        for (int post = 0; post < kKeyNotifications; ++post)
            benchmark::DoNotOptimize(keyCell.attributedStringValue());
        // update() only schedules a repaint, and Qt merges the pending requests of a widget. The
        // merged paint event is delivered here, after all 100 posts.
        QCoreApplication::processEvents();
        if (table.repaints != 1) state.SkipWithError("the table repainted more than once");
        ++turns;
    }
    // The count is reset at the start of each turn, so this is the figure of the last turn and not
    // a sum.
    state.counters["repaints per turn"] = double(table.repaints);
    state.SetLabel("100 notifications, target 1 repaint");
}
BENCHMARK(BM_KeyFieldNotificationsInOneTurn)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
