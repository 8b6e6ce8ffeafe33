// Reproduces the service's key model (service/HVXServiceKeyDetector.cpp) from labelled songs held
// apart from the benchmark's: the Fit and Choose parts of the key corpus (bench/KeyCorpus.h),
// chosen by the source left out (bench/KeyModelFit.h).
//
//   hvx-bench-key_fit [cache folder]
//
// The cache folder defaults to "key-fit-cache". The program prints each source's score when left
// out, on the kind of profiles and the settings chosen, with the kinds of errors left, then the
// model fitted on every source's Fit songs with those settings as the detector's source spells it.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

#include "BenchApplication.h"
#include "KeyModelFit.h"

namespace {

void printProfile(const HVXService::PitchProfile& profile) {
    std::printf("    {");
    for (size_t i = 0; i < 12; ++i) std::printf("%s%.4f", i ? ", " : "", profile[i]);
    std::printf("},\n");
}

void printNumber(double value) {
    if (std::isfinite(value)) {
        std::printf("    %.2f,\n", value);
    } else {
        std::printf("    std::numeric_limits<double>::infinity(),\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    HVXUseBenchmarkHome(home.path());
    QCoreApplication application(argc, argv);
    const QDir cacheFolder(argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral("key-fit-cache"));
    if (!cacheFolder.mkpath(QStringLiteral("."))) return 1;
    const auto fitPart = HVXKeyFit::partFeatures(
        HVXKeyCorpusPart::Fit, cacheFolder.filePath(QStringLiteral("fit-stretches.tsv")));
    const auto choosePart = HVXKeyFit::partFeatures(
        HVXKeyCorpusPart::Choose, cacheFolder.filePath(QStringLiteral("choose-stretches.tsv")));
    if (!fitPart || !choosePart || fitPart->empty()) return 1;
    const std::vector<HVXKeyFit::SongFeatures>& fit = *fitPart;
    const std::vector<HVXKeyFit::SongFeatures>& choose = *choosePart;

    const HVXKeyFit::Choice choice = HVXKeyFit::choiceByLeftOutSources(fit, choose);
    std::printf("Each source left out, %s and the settings chosen:\n",
                HVXKeyFit::nameOf(choice.kind));
    HVXKeyFit::printScores(choice.leftOut);

    const HVXService::KeyModel model =
        HVXKeyFit::withSettings(HVXKeyFit::profilesOf(choice.kind, fit), choice.settings);
    std::printf("\n%s fitted on every source:\nconstexpr KeyModel kServiceKeyModel = {\n",
                HVXKeyFit::nameOf(choice.kind));
    printProfile(model.majorUpper);
    printProfile(model.minorUpper);
    printProfile(model.majorBass);
    printProfile(model.minorBass);
    std::printf("    %.1f,\n    %.3f,\n    %d,\n", model.bassWeight, model.relativeMargin,
                model.tonicPhase);
    printNumber(model.mixGain);
    std::printf("    %.2f,\n", model.mixBassSpread);
    printNumber(model.secondKeyShare);
    std::printf("    %.3f,\n", model.secondKeyGain);
    printNumber(model.splitKeyGain);
    printNumber(model.splitKeyShare);
    std::printf("};\n");
    return 0;
}
