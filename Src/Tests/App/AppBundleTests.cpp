// The resource folder the build makes beside the program.
#include "App/Config/AppBundle.h"
#include "App/Config/AppConfigUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/ZipArchive.h"

#include <gtest/gtest.h>

namespace {

using Nolvane::AppBundle;
using NvKit::BundleResourceName;
using NvKit::PathUtils;

TEST(AppBundle, HoldsAValidConfigurationAndAHelpArchiveTheReaderTakes) {
    // Points the bundle at the resource folder the build made, so resources resolve as in a real
    // run; the path is cleared again at the end.
    AppBundle::setPath(std::filesystem::path(NOLVANE_APP_RESOURCES));
    const auto config = PathUtils::getBundleResource(BundleResourceName::appConfig, AppBundle::path());
    ASSERT_TRUE(config);
    const auto read = Nolvane::AppConfigUtils::loadConfig(*config);
    // The loader yields either a configuration or an error text, and on failure that text is
    // printed with the assertion.
    ASSERT_TRUE(std::holds_alternative<Nolvane::AppConfig>(read)) << std::get<QString>(read).toStdString();
    const auto& shipped = std::get<Nolvane::AppConfig>(read);
    // The shipped file must switch on all three functions.
    EXPECT_TRUE(shipped.display && shipped.customize && shipped.help);
    EXPECT_EQ(shipped.welcomePageId, "WelcomeViewController");

    const auto help = PathUtils::getBundleResource(BundleResourceName::helpDocument, AppBundle::path());
    ASSERT_TRUE(help);
    const auto files = NvKit::ZipArchive::readFiles(*help);
    // The count is by exact path, so an index.html inside a subfolder gives zero.
    EXPECT_EQ(files.count("index.html"), 1u) << "index.html is not at the archive's root";
    AppBundle::setPath(std::nullopt);
}

} // namespace
