// Where a filter reads and keeps its noise print. The file lives beside the module, as it
// always has; a module directory that the user cannot write (a module installed under
// Program Files) would lose every capture, so then the print is kept in the user's own
// folder, and a print found there comes before the one beside the module.
#pragma once

#include <string>

struct PrintPlaces {
    // Read first; empty when the module's directory is the only place.
    std::string userFolder;
    // The module's directory, read after the user folder; empty when unknown (no file).
    std::string moduleDirectory;
    // Where a capture is saved: the module's directory when it can be written, else the user
    // folder; empty when neither is known.
    std::string saveDirectory;
};

// The places for a module in moduleDirectory (with its trailing separator, or empty). Tries
// the directory by creating and removing a file in it.
PrintPlaces ChoosePrintPlaces(const std::string& moduleDirectory);

// True when a new file can be created in directory (which ends with its separator).
bool DirectoryIsWritable(const std::string& directory);

// Makes places.saveDirectory when it is the user folder and missing. False when there is
// nowhere to save.
bool PrepareSaveDirectory(const PrintPlaces& places);
