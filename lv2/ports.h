// The plugins' ports: one table that the plugin reads its controls by and the bundle's
// generator describes them from, so that an index, a range or a default is written once.
// Audio ports come first (inputs, then outputs), then the event input, then the controls
// in the order of `Control`.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr char PluginUriBase[] = "urn:zirido:lv2:";
inline constexpr char MonoUri[] = "urn:zirido:lv2:mono";
inline constexpr char StereoUri[] = "urn:zirido:lv2:stereo";
// The state's keys and the path parameter.
inline constexpr char PrintKeyUri[] = "urn:zirido:lv2:print";  // + channel number
inline constexpr char PrintRateUri[] = "urn:zirido:lv2:printRate";
inline constexpr char PrintFileUri[] = "urn:zirido:lv2:printFile";

enum Control : int {
    Enabled,
    Learn,
    Reset,
    Rule,
    NoiseDb,
    FrameSize,
    FrameFixed,
    Overlap,
    Window,
    Alpha,
    KeepNoise,
    ReduceMax,
    Band1,
    Band25 = Band1 + 24,
    Latency,
    PrintState,
    ControlCount
};

// What the print-state output reports.
enum class PrintStatus : int { None = 0, InForce = 1, Learning = 2 };

inline constexpr uint32_t EventPort(int channels) { return static_cast<uint32_t>(2 * channels); }
inline constexpr uint32_t ControlPort(int channels, int control) {
    return static_cast<uint32_t>(2 * channels + 1 + control);
}
inline constexpr uint32_t PortCount(int channels) { return ControlPort(channels, ControlCount); }

enum class ControlKind { Toggle, Trigger, Integer, Enumeration, Decibels, Number };

struct ScalePoint {
    float value;
    const char* label;
};

struct ControlPortInfo {
    int control;
    const char* symbol;
    const char* name;
    ControlKind kind;
    float minimum, maximum, defaultValue;
    std::vector<ScalePoint> points;  // labelled values (all of them for an enumeration)
    bool output = false;
    const char* comment = nullptr;
};

// Every control, in port order, with ranges from the filter's settings and defaults from
// the command line's default preset, so that a host that sets nothing cleans as
// `zirido clean` does.
const std::vector<ControlPortInfo>& ControlPorts();

// The factor the filter's settings take for a control value, moved to the step the
// property page's slider stands for (0.2 dB, alpha's scale), as the command line does.
float NoiseFactorFromDb(float db);
float BandFactorFromDb(float db);
float AlphaFromValue(float alpha);
