// The editor's tests draw with the program's own fonts, registered as the program does at start.
#include <gtest/gtest.h>

#include "Harmovexia/theme/HVXFonts.h"

namespace {

class HVXEditorFontsEnvironment : public testing::Environment {
public:
    void SetUp() override { HVXFonts::shared().registerFolder(QStringLiteral(HVX_FONTS_FOLDER)); }
};

[[maybe_unused]] testing::Environment* const fonts =
    testing::AddGlobalTestEnvironment(new HVXEditorFontsEnvironment);

}  // namespace
