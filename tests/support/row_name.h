// SPDX-License-Identifier: MIT
// Names for the rows of a parameterised test's table: each row carries a `name`, so a test keeps
// its name from run to run and from build to build (GoogleTest's default is the row's raw bytes,
// pointers included).
#pragma once

#include <gtest/gtest.h>

#include <string>

template <typename Row> std::string rowName(const testing::TestParamInfo<Row>& row) {
    return row.param.name;
}
