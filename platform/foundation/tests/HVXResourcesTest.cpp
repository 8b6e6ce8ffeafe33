/*
 * Checks which folder HVXResources::path() gives as the environment variable is unset, empty or
 * set; the fixture restores the variable, which the whole process shares.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/foundation/HVXResources.h"

namespace {

// Sets HVX_RESOURCES_DIR for one test and puts back what was there.
class HVXResourcesTest : public ::testing::Test {
protected:
    // An unset variable gives a null array and an empty one does not, which is how TearDown knows
    // whether to unset or restore it.
    void SetUp() override { m_saved = qgetenv(HVXResources::kFolderVariable); }
    void TearDown() override {
        if (m_saved.isNull())
            qunsetenv(HVXResources::kFolderVariable);
        else
            qputenv(HVXResources::kFolderVariable, m_saved);
    }

private:
    QByteArray m_saved;
};

TEST_F(HVXResourcesTest, TheFolderBesideTheProgramUnlessTheEnvironmentNamesOne) {
    qunsetenv(HVXResources::kFolderVariable);
    EXPECT_EQ(HVXResources::path(), QCoreApplication::applicationDirPath() + "/resources");
    qputenv(HVXResources::kFolderVariable, "");
    EXPECT_EQ(HVXResources::path(), QCoreApplication::applicationDirPath() + "/resources")
        << "an empty variable names nothing";
    // The "./" and the trailing slash are cleaned away.
    qputenv(HVXResources::kFolderVariable, "/tmp/elsewhere/./res/");
    EXPECT_EQ(HVXResources::path(), "/tmp/elsewhere/res") << "read at each call";
}

}  // namespace
