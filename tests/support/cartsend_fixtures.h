#pragma once
// Test helpers for the cartsend tests: the bytes the virtual cartridge saw as
// a QByteArray, and the files that are sent and the settings files.

#include "tests/support/file_fixtures.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace cartsend::testing {

inline QByteArray bytes(const std::vector<std::uint8_t>& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

using test_support::readFile;
using test_support::writeFile;

}  // namespace cartsend::testing
