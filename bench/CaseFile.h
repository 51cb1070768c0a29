#pragma once

#include <string>

#include "BenchCase.h"

namespace tarvel::bench {

// Writes the file of a case's layout, in large blocks of a repeated pattern.
void WriteCaseFile(const std::string& path, const BenchCase& benchCase, const CaseLayout& layout);

// Reads a whole file, which leaves its pages in the cache.
void ReadThrough(const std::string& path);

// Flushes a file's data to the disk.
void SyncFile(const std::string& path);

// Checks that `output` is `source` trimmed to its loud part and the margins kept around it: the same
// header, every chunk in it, with true sizes, then those frames and nothing after them. Returns what differs,
// or "" when it is right.
std::string CheckTrimmed(const std::string& source, const std::string& output, const CaseLayout& layout);

}  // namespace tarvel::bench
