// SPDX-License-Identifier: MIT
// The plotting program behind a pipe: gnuplot, started to read its script from standard input.
// One backend per platform (plotter_posix.cpp, plotter_win32.cpp).
#pragma once

#include <cstdio>
#include <string>

struct PlotterProcess {
    std::FILE* script = nullptr; // what is written here, gnuplot reads
    long handle = 0;             // the backend's own: the process id on POSIX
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
// not end by itself (a signal) or could not be waited for.
int finishPlotter(PlotterProcess& plotter);
