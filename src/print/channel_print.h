// The names of a print set: the main noise print (over all channels) and, beside it, one
// print per channel as "<stem>.ch<N><ext>" (noise.dat: noise.ch1.dat, noise.ch2.dat).
#pragma once

#include <string>

// Channel `channel` (1-based) of the set whose main print is `mainPrint`.
inline std::string ChannelPrintPath(const std::string& mainPrint, int channel) {
    const size_t slash = mainPrint.find_last_of('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = mainPrint.find_last_of('.');
    // A dot that starts the name (".print") or lies in a directory is no extension.
    if (dot == std::string::npos || dot <= nameAt) dot = mainPrint.size();
    return mainPrint.substr(0, dot) + ".ch" + std::to_string(channel) + mainPrint.substr(dot);
}
