// The program's own messages kept apart from what libraries print on their own: the MPEG
// decoder under libsndfile writes notes about every damaged frame to standard error,
// which a user cannot act on and which would bury the program's one-line message.
#pragma once

#include <cstdio>

// Standard error as the program found it, unbuffered as stderr is. Every message of the
// program goes here; it stays the terminal or file it was while libraries are quiet.
FILE* Messages();

// While one of these lives, what anything writes to descriptor 2 (the libraries' stderr)
// goes nowhere. Kept for as long as a chatty library is at work, on any thread.
class QuietLibraries {
public:
    QuietLibraries();
    ~QuietLibraries();
    QuietLibraries(const QuietLibraries&) = delete;
    QuietLibraries& operator=(const QuietLibraries&) = delete;
};
