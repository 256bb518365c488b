#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "invoice/decimal.hpp"
#include "invoice/totals.hpp"
#include "recognition/fields.hpp"
#include "recognition/readers.hpp"

namespace quittel::recognition {
namespace {

namespace fs = std::filesystem;

const fs::path kFormats = fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/formats";
const fs::path kLayouts = fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/layouts";
const fs::path kLayouts2 = fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/layouts2";
const fs::path kForeign = fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/foreign";

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool sameNumber(const std::string& a, const std::string& b) {
  auto x = invoice::parseDecimal(a);
  auto y = invoice::parseDecimal(b);
  return x && y && *x == *y;
}

// What the test compares of one recognition: the fields a user checks first and every line.
struct Reading {
  std::map<std::string, std::string> fields;
  std::vector<invoice::InvoiceLine> lines;
  std::vector<std::string> amounts;
  std::string net, tax, gross;
};

Reading readingOf(const fs::path& file) {
  auto read = readAnyDocument(file.filename().string(), readFile(file));
  EXPECT_TRUE(read.ok()) << file;
  Reading out;
  if (!read.ok()) return out;
  Recognition r = recognizeInvoice(*read.document);
  for (const char* key : {"number", "issueDate", "deliveryDate", "seller.name", "buyer.name", "buyer.city"}) {
    auto it = r.fields.find(key);
    out.fields[key] = it == r.fields.end() ? "" : it->second.value;
  }
  out.lines = r.invoice.lines;
  auto calc = invoice::calculate(r.invoice);
  if (calc.ok) {
    for (const auto& l : calc.value.lines) out.amounts.push_back(l.netAmount);
    out.net = calc.value.totals.taxExclusive;
    out.tax = calc.value.totals.taxTotal;
    out.gross = calc.value.totals.taxInclusive;
  }
  for (const auto& f : r.findings) {
    EXPECT_NE(f.ruleId, "RECOG-SUM-MISMATCH") << file << ": " << f.message;
  }
  return out;
}

void expectTruth(const fs::path& file, const Json& truth) {
  SCOPED_TRACE(file.filename().string());
  Reading got = readingOf(file);
  for (const auto& [key, value] : got.fields) EXPECT_EQ(value, truth[key].get<std::string>()) << key;
  const auto& lines = truth["lines"];
  ASSERT_EQ(got.lines.size(), lines.size());
  ASSERT_EQ(got.amounts.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("Position " + std::to_string(i + 1));
    EXPECT_TRUE(sameNumber(got.lines[i].quantity, lines[i]["quantity"].get<std::string>())) << got.lines[i].quantity;
    EXPECT_EQ(got.lines[i].unitCode, lines[i]["unitCode"].get<std::string>());
    EXPECT_TRUE(sameNumber(got.lines[i].netPrice, lines[i]["netPrice"].get<std::string>())) << got.lines[i].netPrice;
    EXPECT_TRUE(sameNumber(got.amounts[i], lines[i]["amount"].get<std::string>())) << got.amounts[i];
  }
  EXPECT_TRUE(sameNumber(got.net, truth["net"].get<std::string>())) << got.net;
  EXPECT_TRUE(sameNumber(got.tax, truth["tax"].get<std::string>())) << got.tax;
  EXPECT_TRUE(sameNumber(got.gross, truth["gross"].get<std::string>())) << got.gross;
}

// The same invoice written in Word, in Excel, and exported from each as PDF gives the same
// fields and the same lines, and those are the invoice's own.
TEST(SameInvoiceInEveryFormat, FieldsAndLinesAgree) {
  int invoices = 0;
  for (const auto& entry : fs::directory_iterator(kFormats)) {
    const std::string file = entry.path().filename().string();
    const std::string suffix = ".truth.json";
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    ++invoices;
    const std::string name = file.substr(0, file.size() - suffix.size());
    Json truth = Json::parse(readFile(entry.path()));
    for (const std::string variant : {".docx", ".xlsx", "-docx.pdf", "-xlsx.pdf"}) {
      expectTruth(kFormats / (name + variant), truth);
    }
  }
  EXPECT_GE(invoices, 2);
}

// Invoices in layouts of their own (the amount first, the unit price after the amount, the
// position number last, rates in a column, a credit note, ...), each in every format. Those the
// recognition does not read right in every format yet are marked in the recognition benchmark
// ("Neue Layouts offen", "Neue Layouts II offen") and join this list once they do. The second set
// (layouts2: an interim invoice with the earlier payment deducted, the totals side by side in a
// box, ...) was written after the rules. The third (foreign: English, French, Dutch, Austrian and
// Swiss invoices with their own number, date and address forms) too.
TEST(SameInvoiceInEveryFormat, OwnLayoutsAgree) {
  const std::vector<std::pair<fs::path, std::vector<std::string>>> sets = {
      {kLayouts,
       {"betrag-vorn", "catering", "dach", "englisch", "fotograf", "gutschrift", "laden-brutto", "niederlaendisch",
        "ohne-ust", "rabatt-fracht", "zwei-saetze"}},
      {kLayouts2, {"abschlag", "kurz", "pos-artikel", "summen-box"}},
      {kForeign,
       {"at-hotel-brutto", "at-kompakt", "at-seminar", "at-zeitraum", "be-traiteur", "ch-atelier", "ch-druck", "ch-kurs", "ch-laden",
        "ch-qr", "de-en-eur", "de-en-uk", "de-fr-livraison", "de-nl-montage", "fr-acompte", "fr-conseil", "fr-hotel",
        "fr-avoir", "fr-recap", "fr-remise", "ie-catering", "ie-software", "lu-conseil", "nl-btwtabel", "nl-event", "nl-fiets",
        "nl-credit", "nl-korting", "nl-tuin", "nl-verlegd", "uk-deposit", "uk-pages", "uk-print", "uk-venue", "us-saas",
        "us-tools"}}};
  for (const auto& [folder, names] : sets) {
    for (const auto& name : names) {
      Json truth = Json::parse(readFile(folder / (name + ".truth.json")));
      for (const std::string variant : {".docx", ".xlsx", "-docx.pdf", "-xlsx.pdf"}) {
        expectTruth(folder / (name + variant), truth);
      }
    }
  }
}

}  // namespace
}  // namespace quittel::recognition
