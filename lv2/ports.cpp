/*
 * Builds the control-port table once, on the first call to ControlPorts(), and hands out the same
 * read-only vector afterwards. Ranges come mostly from the settings constants, and the defaults of
 * sound settings come from the default preset, with a fallback where the preset leaves a value
 * unset. The entries are pushed in the order of `Control`, so an entry's index in the vector
 * equals its control number; a new control has to be added at the same place in both. The
 * conversions at the end turn a port value into a filter factor by way of the slider position.
 */
#include "ports.h"

#include "print/noise_print.h"

#include <string>

#include "control/preset_table.h"
#include "control/reduction_limit.h"
#include "control/settings.h"
#include "control/slider_scale.h"
#include "rules/rule_table.h"

namespace {

// Indexed by band from 0, so entry 0 is band 1. Both this array and BandSymbols need at least
// BarkBandCount entries, since the loop in MakeTable() reads them without a bounds check.
const char* const BandNames[] = {
    "Band 1 overestimation",  "Band 2 overestimation",  "Band 3 overestimation",
    "Band 4 overestimation",  "Band 5 overestimation",  "Band 6 overestimation",
    "Band 7 overestimation",  "Band 8 overestimation",  "Band 9 overestimation",
    "Band 10 overestimation", "Band 11 overestimation", "Band 12 overestimation",
    "Band 13 overestimation", "Band 14 overestimation", "Band 15 overestimation",
    "Band 16 overestimation", "Band 17 overestimation", "Band 18 overestimation",
    "Band 19 overestimation", "Band 20 overestimation", "Band 21 overestimation",
    "Band 22 overestimation", "Band 23 overestimation", "Band 24 overestimation",
    "Band 25 overestimation"};
// LV2 symbols identify a port to hosts and must be unique within a plugin and valid as C
// identifiers, so changing one can break saved sessions even though the index stays the same.
const char* const BandSymbols[] = {
    "band1",  "band2",  "band3",  "band4",  "band5",  "band6",  "band7",  "band8",  "band9",
    "band10", "band11", "band12", "band13", "band14", "band15", "band16", "band17", "band18",
    "band19", "band20", "band21", "band22", "band23", "band24", "band25"};

std::vector<ControlPortInfo> MakeTable() {
    const Preset& preset = DefaultPreset();
    const RestorationSettings filter;
    // Brace initialisation refuses narrowing from double or from a non-constant integer to float,
    // so such values need an explicit conversion; literals such as 0 and 1 do not.
    const auto f = [](auto v) { return static_cast<float>(v); };
    std::vector<ControlPortInfo> t;
    // An integer rather than a toggle: GStreamer gives every toggle a default of false, which
    // would bypass the plugin in a pipeline that sets nothing.
    t.push_back({Enabled, "enabled", "Enabled", ControlKind::Integer, 0, 1, 1, {}});
    t.push_back({Learn,
                 "learn",
                 "Learn noise print",
                 ControlKind::Toggle,
                 0,
                 1,
                 0,
                 {},
                 false,
                 "While on, the input's noise is averaged into a new print, which takes over "
                 "when it goes off; the output is the dry input meanwhile."});
    t.push_back({Reset, "reset", "Reset noise print", ControlKind::Trigger, 0, 1, 0, {}});

    // The port value is the index into RuleTable: value 2 selects RuleTable[2]. Reordering that
    // table changes what a stored value means.
    std::vector<ScalePoint> rules;
    for (int r = 0; r < RuleCount; ++r) rules.push_back({f(r), RuleTable[r].label});
    t.push_back({Rule, "rule", "Suppression rule", ControlKind::Enumeration, 0, RuleCount - 1,
                 f(preset.rule.value_or(filter.rule)), rules});
    t.push_back({NoiseDb,
                 "noise",
                 "Noise overestimation",
                 ControlKind::Decibels,
                 f(NoiseDbMin),
                 f(NoiseDbMax),
                 f(preset.noiseDb.value_or(0.0)),
                 {},
                 false,
                 "Scales the print the rules read, in 0.2 dB steps."});

    // Sizes carry no label, so whoever reads the points must accept a null one and work from the
    // value.
    std::vector<ScalePoint> sizes;
    for (int32_t size : FrameSizes) sizes.push_back({f(size), nullptr});
    t.push_back({FrameSize, "frame", "Frame size", ControlKind::Enumeration, f(MinFrameSize),
                 f(MaxFrameSize), f(preset.frameSize.value_or(filter.frameSize)), sizes, false,
                 "A change starts a new stream of frames, made off the audio thread where the "
                 "host has a worker, else at the next activation."});
    t.push_back({FrameFixed,
                 "frame_fixed",
                 "Keep the frame size",
                 ControlKind::Toggle,
                 0,
                 1,
                 0,
                 {},
                 false,
                 "Off: a print in force sets the frame size it was taken with, as on the command "
                 "line."});
    // The filter stores a hop rather than an overlap, so the fallback is worked out from its own
    // frame size and hop.
    t.push_back({Overlap,
                 "overlap",
                 "Overlap",
                 ControlKind::Integer,
                 f(MinOverlapPercent),
                 f(MaxOverlapPercent),
                 f(preset.overlap.value_or(GeometryToOverlap(filter.frameSize, filter.hop))),
                 {}});
    // The numbers of the points must agree with those of the filter's windowType, which supplies
    // the fallback default.
    t.push_back({Window,
                 "window",
                 "Window",
                 ControlKind::Enumeration,
                 0,
                 2,
                 f(preset.window.value_or(filter.windowType)),
                 {{0, "Hanning"}, {1, "Blackman"}, {2, "Blackman-Harris"}}});
    t.push_back({Alpha,
                 "alpha",
                 "EMSR alpha",
                 ControlKind::Number,
                 f(AlphaMin),
                 f(AlphaMax),
                 f(preset.alpha.value_or(filter.emsrAlpha)),
                 {}});
    t.push_back({KeepNoise,
                 "keep_noise",
                 "Keep only noise",
                 ControlKind::Toggle,
                 0,
                 1,
                 0,
                 {},
                 false,
                 "Outputs what the rule removes instead of the cleaned signal."});
    t.push_back({ReduceMax,
                 "reduce_max",
                 "Reduction limit",
                 ControlKind::Decibels,
                 0,
                 f(ReductionLimitMaxDb),
                 f(preset.reduceMaxDb.value_or(0.0)),
                 {},
                 false,
                 "No frequency is lowered by more than this (0: no limit; at least 0.5 dB)."});
    // `Control` reserves 25 slots here: b = 0 gives Band1 and b = 24 gives Band25, directly before
    // Latency. A different band count would shift the entries after it away from their control
    // numbers. Without band values in the preset, each band defaults to 0 dB.
    for (int b = 0; b < BarkBandCount; ++b)
        t.push_back({Band1 + b,
                     BandSymbols[b],
                     BandNames[b],
                     ControlKind::Decibels,
                     f(BandDbMin),
                     f(BandDbMax),
                     f(preset.bandDb ? (*preset.bandDb)[static_cast<size_t>(b)] : 0.0),
                     {}});
    // The final `true` marks a port the plugin writes; its upper bound is 1048576, which a float
    // holds exactly.
    t.push_back({Latency, "latency", "Latency", ControlKind::Integer, 0, 1 << 20, 0, {}, true});
    // The values mirror PrintStatus, so a new state needs a point here and a higher maximum.
    t.push_back({PrintState,
                 "print",
                 "Noise print",
                 ControlKind::Enumeration,
                 0,
                 2,
                 0,
                 {{0, "None"}, {1, "In force"}, {2, "Learning"}},
                 true});
    return t;
}

}  // namespace

const std::vector<ControlPortInfo>& ControlPorts() {
    // Initialisation of a local static is thread-safe and happens once. The first call allocates;
    // later ones only return the reference, which stays valid until the program's static objects
    // are destroyed.
    static const std::vector<ControlPortInfo> table = MakeTable();
    return table;
}

// The detour through the position moves the value to a slider step before the factor is computed,
// so nearby inputs that share a step give the same factor.
float NoiseFactorFromDb(float db) { return NoiseFactorFromPosition(NoisePositionFromDb(db)); }
float BandFactorFromDb(float db) { return BandFactorFromPosition(BandPositionFromDb(db)); }
float AlphaFromValue(float alpha) { return AlphaFromPosition(AlphaPositionFromValue(alpha)); }
