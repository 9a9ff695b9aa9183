// Writes the bundle's Turtle (manifest.ttl, zirido.ttl, presets.ttl) into the directory
// given, from the port table and the presets table, so that the description cannot drift
// from the code: make_bundle DIRECTORY.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "control/preset_table.h"
#include "control/settings.h"
#include "ports.h"

namespace {

// One row per plugin description; `channels` decides the port layout and whether port groups are
// written, and `tag` keeps the mono and stereo URIs of the same preset apart.
struct PluginInfo {
    const char* uri;
    const char* name;
    int channels;
    const char* tag;  // in the presets' URIs
};
const PluginInfo Plugins[] = {{MonoUri, "Zirido noise reduction (mono)", 1, "mono"},
                              {StereoUri, "Zirido noise reduction (stereo)", 2, "stereo"}};

// Heads each of the three documents, because a Turtle prefix holds only in the document that
// declares it.
const char Prefixes[] =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";

// A decimal Turtle reads as a decimal number (with a point), or an integer for the
// integer ports.
std::string Number(double v, bool integer) {
    char text[64];
    if (integer) {
        std::snprintf(text, sizeof text, "%ld", std::lround(v));
        return text;
    }
    std::snprintf(text, sizeof text, "%.6g", v);
    std::string s = text;
    // Without a point or an exponent Turtle would take the text as an integer, so 12 becomes 12.0;
    // 0.5 and 1e-05 stay as they are.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// Makes a Turtle string literal, putting a backslash before quotes and backslashes. Other
// characters pass unchanged, so the text has to be a single line: a short Turtle literal cannot
// span lines.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool IsInteger(ControlKind kind) {
    return kind == ControlKind::Toggle || kind == ControlKind::Trigger ||
           kind == ControlKind::Integer || kind == ControlKind::Enumeration;
}

// `group` and `side` (pg:left, pg:right) place a stereo plugin's ports in its groups, by
// which hosts (GStreamer among them) see one stereo stream rather than two.
void AudioPort(std::ostream& out, int index, bool input, const char* symbol, const char* name,
               const std::string& group = {}, const char* side = nullptr) {
    // The node is closed without a separator; the caller writes the comma between ports. A null
    // `side` leaves the group out, as the mono ports need.
    out << "    [\n        a lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort")
        << " ;\n        lv2:index " << index << " ;\n        lv2:symbol \"" << symbol
        << "\" ;\n        lv2:name \"" << name << "\"";
    if (side) out << " ;\n        pg:group <" << group << "> ;\n        lv2:designation " << side;
    out << "\n    ]";
}

std::string GroupUri(const PluginInfo& plugin, bool input) {
    return std::string(plugin.uri) + (input ? ":in" : ":out");
}

// Each optional line ends with its own semicolon, so any of them may be missing; default, minimum
// and maximum are written for every port and close the node.
void ControlPortText(std::ostream& out, const ControlPortInfo& p, uint32_t index) {
    const bool integer = IsInteger(p.kind);
    out << "    [\n        a lv2:ControlPort , " << (p.output ? "lv2:OutputPort" : "lv2:InputPort")
        << " ;\n        lv2:index " << index << " ;\n        lv2:symbol \"" << p.symbol
        << "\" ;\n        lv2:name \"" << p.name << "\" ;\n";
    if (p.comment) out << "        rdfs:comment " << Quote(p.comment) << " ;\n";
    if (p.control == Enabled) out << "        lv2:designation lv2:enabled ;\n";
    if (p.control == Latency)
        out << "        lv2:designation lv2:latency ;\n"
               "        lv2:portProperty lv2:reportsLatency ;\n";
    switch (p.kind) {
        case ControlKind::Toggle:
            out << "        lv2:portProperty lv2:toggled ;\n";
            break;
        case ControlKind::Trigger:
            out << "        lv2:portProperty lv2:toggled , pprops:trigger ;\n";
            break;
        case ControlKind::Integer:
            out << "        lv2:portProperty lv2:integer ;\n";
            break;
        case ControlKind::Enumeration:
            out << "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
            break;
        case ControlKind::Decibels:
            out << "        units:unit units:db ;\n";
            break;
        case ControlKind::Number:
            break;
    }
    if (p.control == Overlap) out << "        units:unit units:pc ;\n";
    if (p.control == FrameSize) out << "        units:unit units:frame ;\n";
    if (p.control == Latency) out << "        units:unit units:frame ;\n";
    for (const ScalePoint& point : p.points) {
        // A point without a label shows its value, always as an integer: 2048, not 2048.0. The
        // rdf:value beside it follows the port's kind.
        const std::string label = point.label ? point.label : Number(point.value, true);
        out << "        lv2:scalePoint [ rdfs:label " << Quote(label) << " ; rdf:value "
            << Number(point.value, integer) << " ] ;\n";
    }
    out << "        lv2:default " << Number(p.defaultValue, integer) << " ;\n        lv2:minimum "
        << Number(p.minimum, integer) << " ;\n        lv2:maximum " << Number(p.maximum, integer)
        << "\n    ]";
}

// Describes one plugin, its stereo groups before it. The indices must agree with the plugin's
// Connect, which takes ports below the channel count as inputs and those below twice the count as
// outputs: mono has input 0 and output 1, stereo inputs 0 and 1 and outputs 2 and 3.
std::string PluginText(const PluginInfo& plugin) {
    std::ostringstream out;
    if (plugin.channels == 2)
        for (bool input : {true, false})
            out << "<" << GroupUri(plugin, input) << ">\n    a pg:StereoGroup , "
                << (input ? "pg:InputGroup" : "pg:OutputGroup") << " ;\n    lv2:symbol \""
                << (input ? "in" : "out") << "\" ;\n    rdfs:label \""
                << (input ? "Input" : "Output") << "\" .\n\n";
    out << "<" << plugin.uri << ">\n    a lv2:Plugin , lv2:SpectralPlugin ;\n    doap:name \""
        << plugin.name << "\" ;\n"
        << "    rdfs:comment \"Removes steady noise (hiss, hum, surface noise) against a noise "
           "print: learn the print from a passage of noise alone, or start from the one "
           "'zirido capture' keeps.\" ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , log:log , work:schedule ;\n"
        << "    lv2:extensionData state:interface , work:interface ;\n"
        << "    patch:writable <" << PrintFileUri << "> ;\n"
        << "    lv2:port\n";
    if (plugin.channels == 1) {
        AudioPort(out, 0, true, "in", "In");
        out << " , ";
        AudioPort(out, 1, false, "out", "Out");
        out << " , ";
    } else {
        const std::string in = GroupUri(plugin, true), outGroup = GroupUri(plugin, false);
        AudioPort(out, 0, true, "in_l", "Left in", in, "pg:left");
        out << " , ";
        AudioPort(out, 1, true, "in_r", "Right in", in, "pg:right");
        out << " , ";
        AudioPort(out, 2, false, "out_l", "Left out", outGroup, "pg:left");
        out << " , ";
        AudioPort(out, 3, false, "out_r", "Right out", outGroup, "pg:right");
        out << " , ";
    }
    // Carries the patch messages that name a print file. The connection is optional, and the
    // plugin skips reading events while the port has no buffer.
    out << "    [\n        a atom:AtomPort , lv2:InputPort ;\n        atom:bufferType "
           "atom:Sequence ;\n"
           "        atom:supports patch:Message ;\n        lv2:designation lv2:control ;\n"
           "        lv2:portProperty lv2:connectionOptional ;\n"
           "        lv2:index "
        << EventPort(plugin.channels)
        << " ;\n        lv2:symbol \"control\" ;\n        lv2:name \"Control\"\n    ]";
    // The event port stands before the first control port, so a comma can open every round and
    // none is left over after the last.
    for (const ControlPortInfo& p : ControlPorts()) {
        out << " ,\n";
        ControlPortText(out, p, ControlPort(plugin.channels, p.control));
    }
    out << " .\n\n";
    return out.str();
}

// The manifest entry and the full text of a preset are joined by this URI alone, so both take it
// from here. The preset's name goes in unescaped and must hold only characters a URI allows.
std::string PresetUri(const PluginInfo& plugin, const Preset& preset) {
    return std::string(PluginUriBase) + plugin.tag + ":preset:" + preset.name;
}

// The values a preset gives each control; "none" gives the filter's own defaults and no
// limit, as it does on the command line.
std::string PresetText(const PluginInfo& plugin, const Preset& preset) {
    const RestorationSettings filter;
    std::ostringstream out;
    out << "<" << PresetUri(plugin, preset) << ">\n    a pset:Preset ;\n    lv2:appliesTo <"
        << plugin.uri << "> ;\n    rdfs:label " << Quote(preset.name) << " ;\n    rdfs:comment "
        << Quote(preset.purpose);
    // Starts with the semicolon that ends the statement before it, so calls can follow one another
    // in any number until the closing point.
    auto value = [&](const std::string& symbol, double v, bool integer) {
        out << " ;\n    lv2:port [ lv2:symbol \"" << symbol << "\" ; pset:value "
            << Number(v, integer) << " ]";
    };
    // A preset reaches its ports by symbol, so these names must match the symbols in the port
    // table.
    value("rule", preset.rule.value_or(filter.rule), true);
    value("noise", preset.noiseDb.value_or(0.0), false);
    value("frame", preset.frameSize.value_or(filter.frameSize), true);
    // The settings hold a hop while the port takes a percentage. The default is worked out from
    // the filter's own frame size and hop, which belong together, even when the preset picks
    // another frame size.
    value("overlap", preset.overlap.value_or(GeometryToOverlap(filter.frameSize, filter.hop)),
          true);
    value("window", preset.window.value_or(filter.windowType), true);
    value("alpha", preset.alpha.value_or(filter.emsrAlpha), false);
    // Zero means no limit: the plugin applies one only for values above zero.
    value("reduce_max", preset.reduceMaxDb.value_or(0.0), false);
    // Symbols count from one, so b = 0 writes band1; a preset without band values gives 0 dB to
    // each band.
    for (size_t b = 0; b < BarkBandCount; ++b)
        value("band" + std::to_string(b + 1), preset.bandDb ? (*preset.bandDb)[b] : 0.0, false);
    out << " .\n\n";
    return out.str();
}

bool Write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Flushing before the test brings out errors that would otherwise appear only when the
    // destructor closes the file, where they are lost. A file that could not be opened also ends
    // here as false.
    return static_cast<bool>(file.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_bundle DIRECTORY BINARY\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    // A plain file name here becomes a relative URI in the manifest, which points to a file beside
    // it.
    const std::string binary = argv[2];

    std::string manifest = Prefixes;
    std::string plugins = Prefixes;
    std::string presets = Prefixes;
    // Declared once, outside the loop, because both plugins name this parameter as writable.
    plugins += "<" + std::string(PrintFileUri) +
               ">\n    a lv2:Parameter ;\n    rdfs:label \"Noise print file\" ;\n"
               "    rdfs:comment \"A print file as 'zirido capture' writes it.\" ;\n"
               "    rdfs:range atom:Path .\n\n";
    for (const PluginInfo& plugin : Plugins) {
        manifest += "<" + std::string(plugin.uri) + ">\n    a lv2:Plugin ;\n    lv2:binary <" +
                    binary + "> ;\n    rdfs:seeAlso <zirido.ttl> .\n\n";
        plugins += PluginText(plugin);
        for (const Preset& preset : Presets()) {
            // Only the label and a pointer go into the manifest, which hosts read while
            // discovering plugins; the values stay in presets.ttl.
            std::ostringstream entry;
            entry << "<" << PresetUri(plugin, preset)
                  << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << plugin.uri
                  << "> ;\n    rdfs:label " << Quote(preset.name)
                  << " ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
            manifest += entry.str();
            presets += PresetText(plugin, preset);
        }
    }
    // The first failure skips the remaining files, and the exit status becomes 1; wrong arguments
    // give 2.
    if (!Write(dir + "manifest.ttl", manifest) || !Write(dir + "zirido.ttl", plugins) ||
        !Write(dir + "presets.ttl", presets)) {
        std::fprintf(stderr, "make_bundle: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
