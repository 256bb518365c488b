/*
 * Turns invoice numbers into file names, checks archive names and computes the register's chain
 * hashes. For a hash, chainValuesOf copies a row's values, chainInput lays them out as bytes after
 * the previous hash, and chainHash digests those bytes. Nothing is kept between calls, so the
 * caller supplies the previous hash.
 */
#include "core/archive_layout.hpp"

#include "util/sha256.hpp"

namespace quittel::core {

namespace {
bool isAsciiAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
}  // namespace

std::string archiveBaseName(std::string_view number) {
  // Working on bytes gives the same result as working on characters: every byte of a
  // non-ASCII character is replaced, and runs collapse into one "-".
  std::string out;
  // Only replaced characters form a run; a literal "-" ends it. "RE 7//24!" becomes "RE-7-24-" and
  // is trimmed to "RE-7-24", while "A/-B" gives "A--B".
  bool inRun = false;
  for (char c : number) {
    if (isAsciiAlnum(c) || c == '-' || c == '_') {
      out += c;
      inRun = false;
    } else if (!inRun) {
      out += '-';
      inRun = true;
    }
  }
  const auto first = out.find_first_not_of('-');
  if (first == std::string::npos) return "Rechnung";
  const auto last = out.find_last_not_of('-');
  out = out.substr(first, last - first + 1);
  // Only ASCII is left here, so the cut cannot split a character.
  if (out.size() > 100) out.resize(100);
  return out;
}

bool isValidYearFolder(std::string_view year) {
  if (year.size() != 4) return false;
  for (char c : year) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isValidArchiveFileName(std::string_view name) {
  // Refusing a leading dot also rules out "." and "..", and "/" is not in the accepted set, so a
  // name stays within its folder.
  if (name.empty() || name.size() > 120 || name.front() == '.') return false;
  for (char c : name) {
    if (!isAsciiAlnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

StoredFile storedFileOf(std::string_view relativePath, std::string_view bytes) {
  return StoredFile{std::string(relativePath), sha256Hex(bytes)};
}

ChainValues chainValuesOf(const store::RegisterRow& row) {
  return ChainValues{row.number, row.issueDate, row.buyer, row.total, row.currency, row.format, row.createdAt};
}

std::string chainInput(std::string_view prevHash, const ChainValues& v, const std::vector<StoredFile>& files) {
  constexpr char US = '\x1f';
  constexpr char LF = '\n';
  std::string in;
  in.reserve(256 + v.buyer.size() + files.size() * 96);
  in.append(kChainDomainTag);
  in.append(prevHash).push_back(LF);
  for (std::string_view value : {std::string_view(v.number), std::string_view(v.issueDate), std::string_view(v.buyer),
                                 std::string_view(v.total), std::string_view(v.currency), std::string_view(v.format)}) {
    // The separator follows every value, even an empty one, so that "A" then "" hashes differently
    // from "" then "A".
    in.append(value).push_back(US);
  }
  // Finalisation never stores a negative time; a tampered negative value must not hash like 0.
  in.append(std::to_string(v.createdAt)).push_back(US);
  in.push_back(LF);
  // Files enter in the order given; the same files in another order give another hash.
  for (const auto& f : files) {
    in.append(f.path).append(":").append(f.sha256).push_back(LF);
  }
  return in;
}

std::string chainHash(std::string_view prevHash, const ChainValues& values, const std::vector<StoredFile>& files) {
  return sha256Hex(chainInput(prevHash, values, files));
}

}  // namespace quittel::core
