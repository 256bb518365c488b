#pragma once
// Layout of the archive folder and the register's hash chain.
//
// Layout: <archive>/<year>/<base name>.pdf and .xml; the base name is derived from the invoice
// number. Each archived file is recorded as a StoredFile (archive-relative path with "/" and
// its SHA-256). Every register row is linked to the one before it by a chain hash over the
// previous hash, the row's values and its files, so that a change, insertion or removal of a
// row is detected.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.hpp"
#include "store/stored_file.hpp"

namespace quittel::core {

using store::StoredFile;

// The chain's domain tag: 15 printable ASCII characters and a line feed. Every stored chain
// hash depends on these bytes; they are fixed for the life of all archives and never change.
inline constexpr std::string_view kChainDomainTag = "QUITTEL-CHAIN-1\n";
static_assert(kChainDomainTag.size() == 16);

// prev_hash of the first register row (64 zeros).
inline constexpr std::string_view kGenesisHash = store::kGenesisHash;

// The seven register values that enter the chain, as stored.
struct ChainValues {
  std::string number;
  std::string issueDate;
  std::string buyer;
  std::string total;
  std::string currency;
  std::string format;
  std::int64_t createdAt = 0;
};

// Base name of an invoice's files: runs of characters other than ASCII letters, digits, "-"
// and "_" become one "-", leading and trailing "-" are removed, "Rechnung" when nothing is
// left, at most 100 characters.
std::string archiveBaseName(std::string_view number);

// Exactly four ASCII digits.
bool isValidYearFolder(std::string_view year);
// 1 to 120 bytes, not beginning with ".", only ASCII letters, digits, "-", "." and "_".
bool isValidArchiveFileName(std::string_view name);

// The record of written bytes: path as given, SHA-256 of the bytes.
StoredFile storedFileOf(std::string_view relativePath, std::string_view bytes);

// The chain values of a register row as stored.
ChainValues chainValuesOf(const store::RegisterRow& row);

// The chain input bytes of one row and its chain hash (64 lower-case hex digits).
std::string chainInput(std::string_view prevHash, const ChainValues& values, const std::vector<StoredFile>& files);
std::string chainHash(std::string_view prevHash, const ChainValues& values, const std::vector<StoredFile>& files);

}  // namespace quittel::core
