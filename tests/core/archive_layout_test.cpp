#include "core/archive_layout.hpp"

#include <gtest/gtest.h>

namespace quittel::core {
namespace {

// Base names: allowed characters kept, runs of others one "-", trimmed, fallback, 100 chars.
TEST(ArchiveLayout, BaseNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"RE-2025-00001", "RE-2025-00001"},
      {"Rechnung Nr. 17/2025", "Rechnung-Nr-17-2025"},
      {"///", "Rechnung"},
      {"", "Rechnung"},
      {"Gr\xC3\xB6\xC3\x9F" "e-1", "Gr-e-1"},
      {"2025/17", "2025-17"},
      {"-_a_-", "_a_"},
      {std::string(150, 'x'), std::string(100, 'x')},
  };
  for (const auto& [number, base] : cases) EXPECT_EQ(archiveBaseName(number), base) << number;
}

// Year folders are four digits; file names 1-120 safe bytes, not starting with ".".
TEST(ArchiveLayout, NameRules) {
  EXPECT_TRUE(isValidYearFolder("2025"));
  for (const char* bad : {"202", "20251", "20a5", ""}) EXPECT_FALSE(isValidYearFolder(bad)) << bad;
  EXPECT_TRUE(isValidArchiveFileName("RE-2025-00001.pdf"));
  EXPECT_TRUE(isValidArchiveFileName(std::string(120, 'a')));
  for (const std::string& bad : {std::string(121, 'a'), std::string(".x"), std::string("a/b"), std::string(""),
                                std::string("a b"), std::string("\xC3\xA4")}) {
    EXPECT_FALSE(isValidArchiveFileName(bad)) << bad;
  }
}

ChainValues sample() { return ChainValues{"RE-2025-00001", "2025-03-07", "Muster GmbH", "119.00", "EUR", "xrechnung-cii", 1741305600}; }

// The chain input layout and the domain tag are fixed for all time: this hash must never change.
TEST(ArchiveLayout, ChainHashIsPinned) {
  const std::vector<StoredFile> files{{"2025/RE-2025-00001.xml", std::string(64, 'a')}};
  const std::string input = chainInput(kGenesisHash, sample(), files);
  EXPECT_EQ(input, std::string("QUITTEL-CHAIN-1\n") + std::string(kGenesisHash) +
                       "\nRE-2025-00001\x1f" "2025-03-07\x1fMuster GmbH\x1f" "119.00\x1f" "EUR\x1fxrechnung-cii\x1f"
                       "1741305600\x1f\n2025/RE-2025-00001.xml:" +
                       std::string(64, 'a') + "\n");
  EXPECT_EQ(chainHash(kGenesisHash, sample(), files), "39bbfa663b8f1d71311c70f45f7491da029d42f6018189c3fbee0aaca4bddd10");
}

// Every value, the file order, a path and a digest enter the hash.
TEST(ArchiveLayout, EveryInputChangesTheChainHash) {
  const std::vector<StoredFile> files{{"2025/a.pdf", std::string(64, '1')}, {"2025/a.xml", std::string(64, '2')}};
  const std::string base = chainHash(kGenesisHash, sample(), files);
  std::vector<std::string> variants;
  for (int field = 0; field < 7; ++field) {
    ChainValues v = sample();
    switch (field) {
      case 0: v.number += "x"; break;
      case 1: v.issueDate = "2025-03-08"; break;
      case 2: v.buyer = "Muster AG"; break;
      case 3: v.total = "119.0"; break;
      case 4: v.currency = "USD"; break;
      case 5: v.format = "xrechnung-ubl"; break;
      case 6: v.createdAt += 1; break;
    }
    variants.push_back(chainHash(kGenesisHash, v, files));
  }
  variants.push_back(chainHash(kGenesisHash, sample(), {files[1], files[0]}));
  variants.push_back(chainHash(kGenesisHash, sample(), {{"2025/b.pdf", files[0].sha256}, files[1]}));
  variants.push_back(chainHash(kGenesisHash, sample(), {{files[0].path, std::string(64, '3')}, files[1]}));
  variants.push_back(chainHash(kGenesisHash, sample(), {}));
  variants.push_back(chainHash(std::string(64, '1'), sample(), files));
  // Moving a separator between two values must not give the same input.
  ChainValues shifted = sample();
  shifted.number = "RE-2025-00001\x1f" "2025-03-07";
  shifted.issueDate = "";
  variants.push_back(chainHash(kGenesisHash, shifted, files));
  for (const auto& v : variants) EXPECT_NE(v, base);
  EXPECT_EQ(base.size(), 64u);
}

}  // namespace
}  // namespace quittel::core
