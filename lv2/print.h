// The plugin's side of the noise print store: where an instance finds the user's print,
// reading a print file, and the print as the plugin's state keeps it. The one place of
// the plugin that names the store's headers.
#pragma once

#include <cstdint>
#include <string>

#include "print/noise_print.h"

// The print `channel` (1-based) of a plugin with `channels` channels starts with: the
// command line's default print in the user's data folder, or, for a channel of a set
// captured channel by channel, that channel's print beside it. Empty when the
// environment names no user folder.
std::string UserPrintPath(int channel, int channels);

// The print of `channel` from the print file `path` (or, for a set, the channel's file
// beside it). False, with `print` absent, when no sound print was found.
bool LoadPrintFile(const std::string& path, int channel, int channels, NoisePrint& print);

// The print as text in the print file's format, with every value in the shortest form
// that reads back to the same float, so a print survives a save and restore bit for
// bit. Empty for a print without bins.
std::string PrintText(const NoisePrint& print);

// Copies the print's spectrum and status into `to` without allocating; the overestimation
// factors of `to` stay and are applied.
void CopyPrint(const NoisePrint& from, NoisePrint& to);
