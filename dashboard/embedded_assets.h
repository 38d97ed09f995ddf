// SPDX-License-Identifier: MIT
// The page's files and uPlot's, built into the program as bytes (the build generates
// embedded_assets.cpp from dashboard/page/ and the npm package): the car has no internet, and
// nothing of a request reaches the file system.
#pragma once

#include <cstddef>

struct EmbeddedAsset {
    const char* name; // "index.html", "app.js", "uplot.js", ...
    const char* type; // its Content-Type
    const unsigned char* data;
    std::size_t size;
};

extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;
