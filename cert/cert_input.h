// Whole-file input for the certificate tools: a path (or "-" for standard input) read into
// memory, decompressed when its first bytes are those of gzip, bzip2, xz or zstd data.
#pragma once

#include <string>

namespace qbfcert {

// Reads the file at path ("-": standard input) into data, decompressed; false with err set
// when it cannot be read or its compressed data are damaged.
bool read_input(const std::string& path, std::string& data, std::string& err);

}  // namespace qbfcert
