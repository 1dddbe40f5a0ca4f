// Which measure leads the drivers of an output, and which indices are not
// resolved.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/results/drivers.h"

namespace {

host::DriverRow row(const char* input, host::IndexEstimate delta, host::IndexEstimate total) {
    host::DriverRow r;
    r.input = input;
    r.delta = delta;
    r.total = total;
    r.first = r.logFirst = r.logTotal = {NAN, NAN, NAN};
    return r;
}

TEST(Drivers, TopPercentShare) {
    std::vector<double> even(200, 1.0), tail(200, 1.0);
    for (std::size_t i = 0; i < even.size(); ++i) even[i] = static_cast<double>(i % 2);
    tail[7] = tail[90] = 1e6;  // two of 200: the largest 1 %
    EXPECT_NEAR(host::topPercentVarianceShare(even), 2 * 0.25 / 50.0, 1e-12);  // 2 of 200 deviations of 0.5
    EXPECT_NEAR(host::topPercentVarianceShare(tail), 0.99, 1e-3);  // the mean sits near 1e4
    EXPECT_TRUE(std::isnan(host::topPercentVarianceShare(std::vector<double>(5, 3.0))));
    EXPECT_EQ(host::log10Floored({0, 1e-6, 100}), (std::vector<double>{-3, -3, 2}));
}

TEST(Drivers, TheLeadingMeasureAndItsOrder) {
    const struct {
        std::size_t base;
        double topShare;
        host::IndexEstimate totalA, totalB;
        host::LeadingMeasure lead;
        const char* first;
        const char* reason;
    } cases[] = {
        // Any design but a whole Saltelli one: Spearman where the ranks fit,
        // else delta.
        {0, 0.05, {NAN, NAN, NAN}, {NAN, NAN, NAN}, host::LeadingMeasure::spearman, "b", "ranked by Spearman"},
        {0, 0.05, {NAN, NAN, NAN}, {NAN, NAN, NAN}, host::LeadingMeasure::delta, "a", "ranked by delta, which"},
        // Variance spread over the realizations: the totals.
        {64, 0.05, {0.2, 0.1, 0.3}, {0.7, 0.6, 0.8}, host::LeadingMeasure::total, "b", "ranked by the total Sobol"},
        // A few realizations hold the variance: delta, and why.
        {64, 0.6, {0.2, 0.1, 0.3}, {0.7, 0.6, 0.8}, host::LeadingMeasure::delta, "a",
         "the raw indices are dominated by 1 % of the realizations"},
        // Totals whose lower bounds sum beyond 1, whatever the share.
        {64, 0.05, {2.0, 0.6, 5.0}, {0.7, 0.6, 0.8}, host::LeadingMeasure::delta, "a", "the raw indices"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        host::DriverTable t;
        // The first case's ranks fit, and rank b above a.
        t.rSquared = &c == &cases[0] ? 0.9 : 0.4;
        t.base = c.base;
        t.topShare = c.topShare;
        t.independent = 128;
        t.rows = {row("b", {0.1, 0.05, 0.15}, c.totalB), row("a", {0.3, 0.25, 0.35}, c.totalA)};
        t.rows[0].spearman = {0.8, 0.7, 0.9};
        t.rows[1].spearman = {-0.2, -0.3, -0.1};
        host::rankDrivers(t, "CO2");
        EXPECT_EQ(t.leading, c.lead);
        EXPECT_EQ(t.rows.front().input, c.first);
        EXPECT_NE(t.reason.find(c.reason), std::string::npos) << t.reason;
    }
}

TEST(Drivers, UnresolvedIndicesSayHowManyWouldResolveThem) {
    host::DriverTable t;
    t.base = 64;
    t.topShare = 0.6;
    t.independent = 128;
    // b's total interval is twice its value wide: about 64 (0.4 / 0.2)^2 = 256.
    t.rows = {row("a", {0.3, 0.25, 0.35}, {0.8, 0.7, 0.9}), row("b", {0.1, 0.05, 0.15}, {0.2, 0.0, 0.4})};
    host::rankDrivers(t, "CO2");
    ASSERT_EQ(t.unresolved.size(), 1u);
    EXPECT_EQ(t.unresolved[0], "total indices of CO2 not resolved at this base (the interval wider than the index; "
                               "about N needed): b 0.2 [0, 0.4], about 256");
    t.rows = {row("a", {0.3, 0.25, 0.35}, {3.0, 0.7, 5.0}), row("b", {0.1, 0.05, 0.15}, {0.5, 0.4, 0.6})};
    t.unresolved.clear();
    host::rankDrivers(t, "CO2");
    EXPECT_NE(t.unresolved.back().find("the total indices of CO2 sum to 3.5 and their lower bounds to 1.1, beyond 1: "
                                       "not resolved at this base; about 256 needed"),
              std::string::npos);
    t.noneLeaked = true;
    host::rankDrivers(t, "CO2");
    EXPECT_EQ(t.reason, "no CO2 leaked in any realization");
}

}  // namespace
