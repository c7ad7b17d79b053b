/*
 * Checks how per-process rows become a pass of processes and apps. One test runs GPU shares
 * through scaleShares against a total utilization. The other gives hand-made rows, a rate table
 * and a share table to build, then compares the merged processes, the apps they are grouped into
 * and the main process picked for an app. The same rows go through build twice, with and without
 * the process list, because the apps must come out equal.
 */
#include "sampling/AppPass.h"

#include "SamplerFakes.h"

#include <gtest/gtest.h>

namespace tarnel::test {
namespace {

TEST(AppPass, GraphicsSharesAreScaledOnlyBeyondTheTolerance)
{
    struct Case {
        std::optional<double> utilization;
        std::vector<double> shares;
        std::vector<double> expected;
    };
    // The first shares add up to 0.31 against 0.30 and stay as they are. The second add up to
    // 0.60, twice the utilization, so both are halved. Without a utilization there is nothing to
    // scale to.
    const Case cases[] = {
        { 0.30, { 0.21, 0.10 }, { 0.21, 0.10 } },
        { 0.30, { 0.40, 0.20 }, { 0.20, 0.10 } },
        { std::nullopt, { 0.9, 0.8 }, { 0.9, 0.8 } },
    };
    for (const Case& c : cases) {
        GPUReader::Shares shares;
        for (size_t i = 0; i < c.shares.size(); ++i)
            shares[int32_t(i)] = c.shares[i];
        AppPass::scaleShares(shares, c.utilization);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(shares[int32_t(i)], c.expected[i], 1e-12);
    }
}

TEST(AppPass, RowsMergeRatesAndGroupIntoApps)
{
    auto a1 = row(30, 1000, "editor", "editor");
    a1.second.bundlePath = "/apps/editor.desktop";
    a1.first.path = "/apps/editor.desktop.bin";
    a1.first.netIn = 5;
    a1.first.host = "/apps/term.desktop";
    auto a2 = row(20, 1000, "editor", "editor");
    a2.second.bundlePath = "/apps/editor.desktop";
    a2.second.name = "Second name";
    a2.first.path = "/apps/editor.desktop.bin";
    a2.first.host = "/apps/term.desktop";
    auto helper = row(10, 1000, "editor", "helper");
    // The helper has the same bundle but another program path, and its pid 10 is the lowest of the
    // three. Choosing by pid alone would pick it.
    helper.second.bundlePath = "/apps/editor.desktop";
    helper.first.path = "/apps/other/helper";
    helper.first.netIn = 7;
    auto tool = row(40, 1000, "make", "make");
    // Pid 99 belongs to no row, so its rate must neither add a process nor count toward an app.
    std::map<int32_t, NetTopReader::Rate> rates { { 30, { 100, 50 } }, { 99, { 1, 1 } } };
    GPUReader::Shares shares { { 20, 0.25 } };
    // Dereferences bundlePath unchecked, so build may ask this only about an app that has a
    // bundle; the make row is given none.
    auto isMain = [](const AppIdentity& app, std::string_view path) { return path == *app.bundlePath + ".bin"; };

    AppPass pass = AppPass::build({ a1, helper, a2, tool }, 0.5, shares, rates, isMain);
    ASSERT_EQ(pass.processes.size(), 4u);
    EXPECT_EQ(pass.processes[0].netIn, 100) << "the rate table replaces the reader's figure";
    EXPECT_EQ(pass.processes[1].netIn, 7) << "a pid the table lacks keeps the reader's figure";
    EXPECT_EQ(pass.processes[2].gpu, 0.25);
    ASSERT_EQ(pass.apps.size(), 2u);
    const AppUsage& editor = pass.apps[0];
    EXPECT_EQ(editor.identity.name, "editor") << "the first row decides the identity";
    EXPECT_EQ(editor.processes.size(), 3u);
    // 100 from the table for pid 30 plus the helper's own 7.
    EXPECT_EQ(editor.netIn, 107);
    EXPECT_EQ(editor.mainPID, 20) << "the smaller pid of the app's own program, not the helper";
    EXPECT_EQ(editor.hosts, (std::set<std::string> { "/apps/term.desktop" }));
    EXPECT_FALSE(pass.apps[1].mainPID) << "no bundle, no main process";

    AppPass appsOnly = AppPass::build({ a1, helper, a2, tool }, 0.5, shares, rates, isMain, false);
    EXPECT_TRUE(appsOnly.processes.empty()) << "the rows went into their apps alone";
    ASSERT_EQ(appsOnly.apps.size(), pass.apps.size());
    for (size_t i = 0; i < pass.apps.size(); ++i) {
        EXPECT_EQ(appsOnly.apps[i].identity, pass.apps[i].identity);
        EXPECT_EQ(appsOnly.apps[i].processes, pass.apps[i].processes);
        EXPECT_EQ(appsOnly.apps[i].netIn, pass.apps[i].netIn);
        EXPECT_EQ(appsOnly.apps[i].hosts, pass.apps[i].hosts);
        EXPECT_EQ(appsOnly.apps[i].mainPID, pass.apps[i].mainPID);
    }

    AppPass onlyHelper = AppPass::build({ helper }, std::nullopt, {}, {}, isMain);
    EXPECT_FALSE(onlyHelper.apps[0].mainPID);
    EXPECT_TRUE(AppPass::build({}, std::nullopt, {}, {}, isMain).apps.empty());
}

} // namespace
} // namespace tarnel::test
