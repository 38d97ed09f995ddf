// SPDX-License-Identifier: MIT
#include "plotter.h"

#include "open_file.h"

#include <windows.h>

#include <cstdio>

bool startPlotter(PlotterProcess& plotter, std::string& error) {
    // The command processor would only say it knows no such command: look for it first.
    char found[MAX_PATH];
    if (SearchPathA(nullptr, "gnuplot.exe", nullptr, MAX_PATH, found, nullptr) == 0) {
        error = "gnuplot is not installed or not on PATH; it draws the plots: install gnuplot "
                "(gnuplot.info; on Debian the package gnuplot-nox)";
        return false;
    }
    // Its standard output goes nowhere: gnuplot draws there when it cannot open the picture.
    plotter.script = _popen("gnuplot > NUL", "wb");
    if (plotter.script == nullptr) {
        error = "cannot start gnuplot";
        return false;
    }
    return true;
}

std::FILE* createDataFile(std::string& path, std::string& error) {
    char folder[MAX_PATH];
    char name[MAX_PATH];
    if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "plt", 0, name) == 0) {
        error = "cannot make a data file for gnuplot in the temporary folder";
        return nullptr;
    }
    path = name;
    std::FILE* file = openFile(name, "wb");
    if (file == nullptr) error = "cannot write the data file " + path + " for gnuplot";
    return file;
}

int finishPlotter(PlotterProcess& plotter) {
    if (plotter.script == nullptr) return -1;
    const int status = _pclose(plotter.script);
    plotter.script = nullptr;
    return status;
}

void removeDataFile(const std::string& path) {
    std::remove(path.c_str());
}
