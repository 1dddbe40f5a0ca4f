// Tests of barrierflux: the two-phase relations and Darcy flow as functions,
// then the calculate method through the plug-in's entry, as a host calls it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "barrierflux/darcy.h"
#include "barrierflux/flow_inputs.h"
#include "barrierflux/realistic_cells.h"
#include "barrierflux/two_phase.h"
#include "barrierflux/two_phase_block.h"
#include "pluginhost/plugin_loader.h"
#include "portmath/portmath.h"
#include "proptables/lookups.h"
#include "tests/testsupport.h"

namespace barrierflux {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Darcy flow and model numbers

TEST(DarcyMassFlow, WorkedValues) {
    // kr 1, k 1 mD, mu 1 mPa s, rho 1000 kg/m3, L 100 m, A 1 m2; values to 8 digits.
    EXPECT_NEAR(darcyMassFlow(1, 1, 0.001, -1, 1000, 100, 1), 0.0060217487, 5e-11);  // upward
    EXPECT_NEAR(darcyMassFlow(1, 1, 0.001, 0, 1000, 100, 1), -0.30542116, 5e-9);     // column weight alone
}

TEST(ModelNumber, AddsOneHalfAndCutsTowardZero) {
    const struct {
        double input;
        int model;
    } cases[] = {
        {1.0, purcell}, {1.49, purcell}, {1.5, brooksCorey}, {2.49, brooksCorey}, {3.0, vanGenuchtenMualem},
        {4.49, let},    {0.4, noModel},  {4.6, noModel},     {0.5, purcell},      {-0.6, noModel},
        {nan, noModel}, {inf, noModel},  {-inf, noModel},    {1e300, noModel},    {-1e300, noModel},
    };
    for (const auto& c : cases) EXPECT_EQ(modelNumber(c.input), c.model) << c.input;
}

// ---------------------------------------------------------------------------
// Two-phase relations.  Parameters are chosen so that the expected values
// follow by hand: Sf^(1/2) of 0.25 is 0.5, and so on.

FlowParameters twoPhaseParameters() {
    FlowParameters p{};
    p.residualBrineSaturation = 0.2;
    p.residualCo2Saturation = 0.1;
    p.entryPressure = 1.0;
    p.purcellLambda = 2.0;
    p.purcellExponent = 3.0;
    p.bcLambda = 0.5;
    p.bubblingPressure = 0.5;
    p.bcWettingExponent = 3.0;
    p.bcNonwettingExponent = 2.0;
    p.vgM = 0.5;
    p.vgAlpha = 1e-5;
    p.vgBeta = 0.5;
    p.vgGamma = 0.5;
    p.letWettingL = 2.0;
    p.letWettingE = 1.0;
    p.letWettingT = 2.0;
    p.letNonwettingL = 2.0;
    p.letNonwettingE = 3.0;
    p.letNonwettingT = 1.0;
    p.letRatio = 0.8;
    p.letPcExponent = 0.5;
    return p;
}

TEST(EffectiveSaturation, NormalisesBetweenTheResiduals) {
    FlowParameters p = twoPhaseParameters();  // Swr 0.2, Snr 0.1
    const struct {
        double snr;
        double co2Saturation;
        double se;
    } cases[] = {
        {0.1, 0.0, 1.0},                  // no CO2: Se = 1 whatever the residuals
        {0.1, -0.5, 1.0},                 // Sw above 1
        {0.2, 0.1, 1.0},                  // Sw = 0.9 > 1 - Snr = 0.8
        {0.1, 0.4, 0.4 / 0.7},            // (0.6 - 0.2) / (0.8 - 0.1)
        {0.0, 0.6, 0.25},                 // (0.4 - 0.2) / 0.8
        {0.1, 0.8, 0.0},                  // Sw at Swr
        {0.1, 0.95, 0.0},                 // Sw below Swr
        {0.1, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        p.residualCo2Saturation = c.snr;
        EXPECT_NEAR(effectiveSaturation(p, c.co2Saturation), c.se, 1e-15) << c.co2Saturation;
    }
    EXPECT_TRUE(std::isnan(effectiveSaturation(p, nan)));
}

TEST(CapillaryPressure, PerModel) {
    const FlowParameters p = twoPhaseParameters();
    const double floorPurcell = 1.0 / std::sqrt(0.001);  // entry / 0.001^(1/2)
    const struct {
        int model;
        double se;
        double cap;
        double pc;
    } cases[] = {
        // Purcell, entry 1, lambda 2.
        {purcell, 0.25, 10.0, 2.0},
        {purcell, 0.25, 1.5, 1.4985},  // above the cap: 0.999 x cap
        {purcell, 0.25, 2.0, 2.0},     // at the cap: kept
        {purcell, 1.0, 10.0, 0.0},
        {purcell, 0.001, 100.0, floorPurcell},
        {purcell, 0.0005, 100.0, floorPurcell},  // floored at 0.001
        {purcell, 0.0, 100.0, floorPurcell},
        // Brooks-Corey, bubbling 0.5, lambda 0.5: 0.5 / Se^2.
        {brooksCorey, 0.25, 10.0, 8.0},
        {brooksCorey, 0.5, 10.0, 2.0},
        {brooksCorey, 1.0, 10.0, 0.0},
        {brooksCorey, 0.0, 10.0, 9.99},  // 0.5e6 capped
        // van Genuchten, alpha 1e-5 1/Pa, m 0.5: 0.1 MPa x (Se^-2 - 1)^0.5.
        {vanGenuchtenMualem, 0.25, 10.0, 0.1 * std::sqrt(15.0)},
        {vanGenuchtenMualem, 0.25, 0.3, 0.2997},
        {vanGenuchtenMualem, 1.0, 10.0, 0.0},  // zero through the formula
        {vanGenuchtenMualem, 0.0, 1000.0, 0.1 * std::sqrt(999999.0)},
        // LET, entry 1, exponent 0.5: 1 / Se^0.5.
        {let, 0.25, 10.0, 2.0},
        {let, 1.0, 10.0, 0.0},
        {let, 0.0005, 100.0, floorPurcell},
        // No model.
        {noModel, 0.25, 10.0, 0.0},
        {5, 0.25, 10.0, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(capillaryPressure(p, c.model, c.se, c.cap), c.pc, 1e-12 * c.pc)
            << "model " << c.model << ", Se " << c.se << ", cap " << c.cap;
}

TEST(RelativePermeability, PerModel) {
    const FlowParameters p = twoPhaseParameters();
    // van Genuchten at Se 0.25, m 0.5: Se^(1/m) = 0.0625.
    const double vgBrine = std::pow(1.0 - std::sqrt(0.9375), 2.0) * 0.5;
    const double vgCo2 = 0.9375 * std::sqrt(0.75);
    const struct {
        int model;
        double se;
        double krw;
        double krn;
    } cases[] = {
        // Purcell, one exponent 3 for both phases.
        {purcell, 0.25, 0.015625, 0.421875},
        {purcell, 0.0, 0.0, 1.0},
        {purcell, 1.0, 1.0, 0.0},
        // Brooks-Corey, exponents 3 (brine) and 2 (inside the CO2 curve).
        {brooksCorey, 0.5, 0.125, 0.25 * 0.75},
        {brooksCorey, 0.0, 0.0, 1.0},
        {brooksCorey, 1.0, 1.0, 0.0},
        // van Genuchten-Mualem, beta and gamma 0.5.
        {vanGenuchtenMualem, 0.25, vgBrine, vgCo2},
        {vanGenuchtenMualem, 1.0, 1.0, 0.0},
        // LET: Lw 2, Ew 1, Tw 2; Ln 2, En 3, Tn 1; ratio 0.8.
        {let, 0.5, 0.5, 0.8 * 0.25 / 1.75},
        {let, 0.0, 0.0, 0.8},
        {let, 1.0, 1.0, 0.0},
        // No model.
        {noModel, 0.5, 0.0, 0.0},
        {5, 0.5, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(brineRelPerm(p, c.model, c.se), c.krw, 1e-15) << "model " << c.model << ", Se " << c.se;
        EXPECT_NEAR(co2RelPerm(p, c.model, c.se), c.krn, 1e-15) << "model " << c.model << ", Se " << c.se;
    }
}

TEST(TwoPhaseBlock, GivesTheBitsOfTheScalarRelations) {
    // Saturations over the whole range and beyond it, with the values where
    // the formulas switch (Se = 0, 1, the floor), in every position of a block.
    const double edges[] = {0.0, 1.0, -0.5, 1.5, 0.8, 0.9, 0.1, 0.1 + 0.7 * 0.001, nan, inf};
    std::mt19937_64 engine(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> base(twoPhaseBlockSize);
    std::vector<double> top(twoPhaseBlockSize);
    std::vector<double> cap(twoPhaseBlockSize);
    const portmath::Isa initial = portmath::bestIsa();
    for (const portmath::Isa isa : {portmath::Isa::sse2, portmath::Isa::avx2, portmath::Isa::avx512}) {
        if (!portmath::isaAvailable(isa)) continue;
        portmath::selectIsa(isa);
        for (int model = noModel; model <= let + 1; ++model) {
            FlowParameters p = twoPhaseParameters();
            p.bcNonwettingExponent = 2.5;
            for (int round = 0; round < 20; ++round) {
                const std::size_t count = round == 0 ? twoPhaseBlockSize : 1 + engine() % twoPhaseBlockSize;
                for (std::size_t i = 0; i < count; ++i) {
                    base[i] = engine() % 8 == 0 ? edges[engine() % 10] : unit(engine);
                    top[i] = engine() % 8 == 0 ? edges[engine() % 10] : unit(engine);
                    cap[i] = engine() % 8 == 0 ? 0.01 : 30.0 * unit(engine);
                }
                TwoPhaseBlock block;
                twoPhaseBlock(p, model, dryRelations(p, model), base.data(), top.data(), cap.data(), count, block);
                for (std::size_t i = 0; i < count; ++i) {
                    const double se = effectiveSaturation(p, base[i]);
                    const double expected[4] = {capillaryPressure(p, model, se, cap[i]),
                                                capillaryPressure(p, model, effectiveSaturation(p, top[i]), cap[i]),
                                                brineRelPerm(p, model, se), co2RelPerm(p, model, se)};
                    const double got[4] = {block.pcBase[i], block.pcTop[i], block.krw[i], block.krn[i]};
                    for (int k = 0; k < 4; ++k) {
                        EXPECT_TRUE(got[k] == expected[k] || (std::isnan(got[k]) && std::isnan(expected[k])))
                            << "isa " << static_cast<int>(isa) << ", model " << model << ", value " << k
                            << ", saturations " << base[i] << ", " << top[i]
                            << ": " << got[k] << " instead of " << expected[k];
                    }
                }
            }
        }
    }
    portmath::selectIsa(initial);
}

// ---------------------------------------------------------------------------
// calculate through the entry

constexpr std::size_t scalar(std::size_t j) { return scalarOffset + j; }
constexpr std::size_t residualBrineIndex = scalar(2), residualCo2Index = scalar(3), entryIndex = scalar(4),
                      maxPressureIndex = scalar(5), minPressureIndex = scalar(6), modelIndex = scalar(7),
                      bcLambdaIndex = scalar(8), bubblingIndex = scalar(9), topModeIndex = scalar(16),
                      reservedIndex = scalar(17), purcellLambdaIndex = scalar(18);

// One cell's inputs, in the order of the nine per-cell arrays.
struct Cell {
    double activity, permeability, thickness, temperature, area, topPressure, topSaturation, basePressure,
        baseSaturation;
};
// Offsets of the per-cell arrays.
enum Field : std::size_t {
    activityField = 0,
    permeabilityField,
    thicknessField,
    temperatureField,
    areaField,
    topPressureField,
    topSaturationField,
    basePressureField,
    baseSaturationField
};

struct CellResult {
    double brineFlow, co2Flow, topBrinePressure, topSaturationCopy;
};

// A seal cell of a 100 m cap rock at 1.6 km: CO2 at 16.7 MPa under it,
// hydrostatic brine at 14.2 MPa above it.
constexpr Cell realisticCell{1.0, 0.01, 100.0, 45.3, 10000.0, 14.2, 0.12, 16.7, 0.3};

// Purcell with moderate parameters, brine clamps at 0.5 and 55 MPa.
constexpr double defaultScalars[28] = {
    30000, 0.52, 0.2, 0.05, 0.5, 55.0, 0.5, 1.0,  // salinity .. relPermModel
    0.7, 0.4, 3.857, 3.857,                       // Brooks-Corey
    0.5, 2e-6, 0.5, 0.333,                        // van Genuchten
    1.0, 0.0,                                     // topPressureMode, reserved
    2.0, 3.0,                                     // Purcell
    2.0, 1.0, 2.0, 2.0, 3.0, 1.5, 0.8, 0.5,       // LET
};

const host::EntryFunction& barrierFluxEntry() {
    static const host::PluginLibrary library(testsupport::plugin("barrierflux"));
    static const host::EntryFunction entry = library.entry("barrierFlux");
    return entry;
}

class SealFlowEntry : public ::testing::Test {
protected:
    static constexpr std::size_t cell = 4321;  // an interior cell; all others inactive
    static constexpr double unwritten = -7777.25;

    std::vector<double> in = std::vector<double>(scalarOffset + 28, 0.0);
    std::vector<double> out = std::vector<double>(4 * cellCount, unwritten);

    void SetUp() override {
        for (std::size_t j = 0; j < 28; ++j) in[scalar(j)] = defaultScalars[j];
        setCell(cell, realisticCell);
    }

    void setCell(std::size_t c, const Cell& v) {
        const double values[9] = {v.activity,    v.permeability,  v.thickness,    v.temperature,  v.area,
                                  v.topPressure, v.topSaturation, v.basePressure, v.baseSaturation};
        for (std::size_t k = 0; k < 9; ++k) in[k * cellCount + c] = values[k];
    }
    double& field(Field k) { return in[k * cellCount + cell]; }

    // Runs calculate, checks the status and that every output was written,
    // and returns the outputs of the test cell.
    CellResult run() {
        int status = -1;
        barrierFluxEntry()(1, &status, in.data(), out.data());
        EXPECT_EQ(status, 0);
        std::size_t unwrittenCount = 0;
        for (double v : out) unwrittenCount += v == unwritten;
        EXPECT_EQ(unwrittenCount, 0u);
        return {out[cell], out[cellCount + cell], out[2 * cellCount + cell], out[3 * cellCount + cell]};
    }
};

void expectSameBits(const CellResult& a, const CellResult& b) {
    EXPECT_EQ(a.brineFlow, b.brineFlow);
    EXPECT_EQ(a.co2Flow, b.co2Flow);
    EXPECT_EQ(a.topBrinePressure, b.topBrinePressure);
    EXPECT_EQ(a.topSaturationCopy, b.topSaturationCopy);
}

TEST_F(SealFlowEntry, SkipsInactiveCellsWithFourZeros) {
    const struct {
        double activity;
        double basePressure;
        bool computed;
    } cases[] = {
        {0.01, 16.7, false}, {0.0100001, 16.7, true}, {-1.0, 16.7, false}, {nan, 16.7, false},
        {1.0, 0.0, false},   {1.0, -3.0, false},      {1.0, nan, false},   {1.0, 1e-9, true},
    };
    for (const auto& c : cases) {
        field(activityField) = c.activity;
        field(basePressureField) = c.basePressure;
        const CellResult r = run();
        if (c.computed) {
            EXPECT_NE(r.topBrinePressure, 0.0) << c.activity << " " << c.basePressure;
            EXPECT_EQ(r.topSaturationCopy, realisticCell.topSaturation);
        } else {
            EXPECT_EQ(r.brineFlow, 0.0) << c.activity << " " << c.basePressure;
            EXPECT_EQ(r.co2Flow, 0.0);
            EXPECT_EQ(r.topBrinePressure, 0.0);
            EXPECT_EQ(r.topSaturationCopy, 0.0);
        }
    }
}

TEST_F(SealFlowEntry, ModelNumberIsRoundedHalfUp) {
    in[modelIndex] = 1.0;
    const CellResult purcellResult = run();
    in[modelIndex] = 2.0;
    const CellResult brooksCoreyResult = run();
    ASSERT_NE(purcellResult.brineFlow, brooksCoreyResult.brineFlow);

    in[modelIndex] = 1.49;
    expectSameBits(run(), purcellResult);
    in[modelIndex] = 1.5;
    expectSameBits(run(), brooksCoreyResult);

    for (double none : {0.4, 4.6, nan}) {
        in[modelIndex] = none;
        const CellResult r = run();
        EXPECT_EQ(r.brineFlow, 0.0) << none;
        EXPECT_EQ(r.co2Flow, 0.0) << none;
        EXPECT_EQ(r.topBrinePressure, realisticCell.topPressure) << none;  // inside the clamps
    }
}

TEST_F(SealFlowEntry, UnusedInputsHaveNoEffect) {
    const CellResult reference = run();
    in[reservedIndex] = nan;
    in[bcLambdaIndex] = 0.0;  // Brooks-Corey parameters under Purcell
    in[bubblingIndex] = nan;
    expectSameBits(run(), reference);

    in[modelIndex] = 2.0;
    in[bcLambdaIndex] = 0.7;
    in[bubblingIndex] = 0.4;
    const CellResult brooksCoreyResult = run();
    in[purcellLambdaIndex] = nan;  // Purcell lambda under Brooks-Corey
    expectSameBits(run(), brooksCoreyResult);
}

TEST_F(SealFlowEntry, TopPressureModeBandIsInclusive) {
    // Se = 1 (CO2 saturation below Snr): Pc = 0, so the base brine pressure is 16.7.
    field(baseSaturationField) = 0.01;
    field(topPressureField) = 0.9;
    const struct {
        double mode;
        double topBrinePressure;
    } cases[] = {
        {1.9, 0.9 * 16.7}, {2.0, 0.9 * 16.7}, {2.1, 0.9 * 16.7}, {1.89, 0.9}, {2.11, 0.9}, {1.0, 0.9}, {nan, 0.9},
    };
    for (const auto& c : cases) {
        in[topModeIndex] = c.mode;
        EXPECT_EQ(run().topBrinePressure, c.topBrinePressure) << c.mode;
    }
}

TEST_F(SealFlowEntry, RatioOfOneLeavesOnlyTheWeightOfTheColumn) {
    // topPressureMode 2, topPressure 1, Se = 1: no pressure difference, brine
    // flows downward and, flowing down, carries no CO2.
    field(baseSaturationField) = 0.01;
    field(topPressureField) = 1.0;
    in[topModeIndex] = 2.0;
    const CellResult r = run();
    EXPECT_EQ(r.topBrinePressure, 16.7);
    const double pressure = 16.7;
    const double rho = proptables::lookupBrineDensity(defaultScalars[0], realisticCell.temperature, pressure);
    const double mu = proptables::lookupBrineViscosity(defaultScalars[1], realisticCell.temperature, pressure);
    EXPECT_EQ(r.brineFlow, darcyMassFlow(1.0, realisticCell.permeability, mu, 0.0, rho, realisticCell.thickness,
                                         realisticCell.area));
    EXPECT_LT(r.brineFlow, 0.0);
    EXPECT_EQ(r.co2Flow, 0.0);
}

TEST_F(SealFlowEntry, ClampsMinimumFirstThenMaximum) {
    in[minPressureIndex] = 30.0;
    in[maxPressureIndex] = 20.0;
    const CellResult r = run();
    EXPECT_EQ(r.topBrinePressure, 20.0);
    EXPECT_LT(r.brineFlow, 0.0);  // both brine pressures 20: the column weight alone
}

TEST_F(SealFlowEntry, NoCo2AtOrBelowThePresenceThreshold) {
    // No residuals, so a trace of CO2 still gives Se < 1 and Pc above entry.
    in[residualBrineIndex] = 0.0;
    in[residualCo2Index] = 0.0;
    in[entryIndex] = 0.5;
    field(topPressureField) = 10.0;  // strong upward brine flow
    for (double saturation : {1e-6, 0.0, -0.1}) {
        field(baseSaturationField) = saturation;
        const CellResult r = run();
        EXPECT_GT(r.brineFlow, 0.0) << saturation;
        EXPECT_EQ(r.co2Flow, 0.0) << saturation;
    }
    field(baseSaturationField) = 2e-6;
    EXPECT_GT(run().co2Flow, 0.0);
}

TEST_F(SealFlowEntry, FreePhaseOnlyAbovetheEntryPressure) {
    // Brooks-Corey, bubbling 1, lambda 2, no residuals, CO2 saturation 0.75:
    // Se = 0.25 and Pc_base = 1 / 0.25^0.5 = 2 MPa exactly.
    in[modelIndex] = 2.0;
    in[bcLambdaIndex] = 2.0;
    in[bubblingIndex] = 1.0;
    in[residualBrineIndex] = 0.0;
    in[residualCo2Index] = 0.0;
    field(baseSaturationField) = 0.75;
    field(topPressureField) = 12.0;

    in[entryIndex] = 2.0;  // Pc_base equals the entry pressure: dissolved CO2 only
    const CellResult dissolvedOnly = run();
    ASSERT_GT(dissolvedOnly.brineFlow, 0.0);
    const double pBase = 16.7 - 2.0;
    const double pMid = (pBase + dissolvedOnly.topBrinePressure) * 0.5;
    const double solubility = proptables::lookupCo2Solubility(defaultScalars[1], realisticCell.temperature, pMid);
    EXPECT_GT(solubility, 0.0);
    EXPECT_EQ(dissolvedOnly.co2Flow, solubility * 0.04400964 * dissolvedOnly.brineFlow);

    in[entryIndex] = 1.999;  // just below: free phase as well
    const CellResult withFreePhase = run();
    EXPECT_EQ(withFreePhase.brineFlow, dissolvedOnly.brineFlow);
    EXPECT_GT(withFreePhase.co2Flow, dissolvedOnly.co2Flow);
}

TEST_F(SealFlowEntry, RealisticCellPerModel) {
    // Expected values from realistic_cells.py, which evaluates the formulas
    // and interpolates the committed table literals on its own.
    for (const RealisticCell& c : realisticCells) {
        for (std::size_t j = 0; j < 28; ++j) in[scalar(j)] = c.scalars[j];
        setCell(cell, {c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5], c.cell[6], c.cell[7],
                       c.cell[8]});
        const CellResult r = run();
        const double got[4] = {r.brineFlow, r.co2Flow, r.topBrinePressure, r.topSaturationCopy};
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], c.expected[k], 1e-12 * std::fabs(c.expected[k])) << c.name << ", output " << k;
    }
}

TEST_F(SealFlowEntry, HostileValuesStayInsideTheTables) {
    // Arguments outside every axis, NaN and infinite: the look-ups must read
    // only inside their tables (the sanitizer build checks), the status
    // stays 0 and every output is written.
    const std::size_t scalarFields[] = {scalar(0), scalar(1), minPressureIndex, maxPressureIndex, entryIndex};
    for (double v : {nan, inf, -inf, 1e300, -1e300, 1e-300}) {
        for (std::size_t k = permeabilityField; k <= baseSaturationField; ++k) {
            SetUp();
            in[k * cellCount + cell] = v;
            run();
        }
        for (std::size_t index : scalarFields) {
            SetUp();
            in[index] = v;
            run();
        }
    }
    SetUp();
    field(temperatureField) = nan;
    EXPECT_TRUE(std::isnan(run().brineFlow));
}

}  // namespace
}  // namespace barrierflux
