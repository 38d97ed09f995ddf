// SPDX-License-Identifier: MIT
// The plotting program behind a pipe: gnuplot, started to read its script from standard input.
// One backend per platform (plotter_posix.cpp, plotter_win32.cpp).
#pragma once

#include <cstdio>
#include <string>

struct PlotterProcess {
    std::FILE* script = nullptr; // what is written here, gnuplot reads
    long handle = 0;             // the backend's own: the process id on POSIX
    long errorsHandle = -1;      // the backend's own: where gnuplot's standard error goes
    std::string errors;          // what gnuplot said on standard error, once it has ended
};

// Starts gnuplot. Returns false with `error` set to one line when it cannot be started; a
// gnuplot that is not installed is named with the package that brings it.
bool startPlotter(PlotterProcess& plotter, std::string& error);

// Makes a data file of our own in the system's temporary folder for gnuplot to read, open for
// writing; the caller removes it with removeDataFile. Until then, a Ctrl+C or kill that ends the
// program removes it too. nullptr with `error` set when it cannot.
std::FILE* createDataFile(std::string& path, std::string& error);

// Removes the file createDataFile made.
void removeDataFile(const std::string& path);

// Closes the script and waits for gnuplot to end. Returns its exit status, or -1 when it did
// not end by itself (a signal) or could not be waited for. `errors` then holds what gnuplot said
// on its standard error, where the backend keeps it (POSIX; on Windows it passes through).
int finishPlotter(PlotterProcess& plotter);

// gnuplot's complaints as one line: its echo of the script line and the caret under it left
// out, the rest joined with "; " ("cannot open file; output not changed; system error: No such
// file or directory").
std::string gnuplotComplaint(const std::string& errors);
