// Recognition quality and speed.
//
// Quality: every authored invoice in tests/recognition/fixtures/invoices and every PDF of the
// shared recognition corpus is read and recognised; a table shows per document which fields
// came out right ("+"), wrong ("-"), and the rate per document and overall. The set "Neue
// Layouts" (tests/recognition/fixtures/layouts) has each invoice as DOCX, XLSX and the PDF exported
// from each, with the figures per input format.
// Hybrid PDFs grade themselves: for every ZUGFeRD/Factur-X PDF of the shared corpus (and of the
// folders or files named on the command line) the visible pages are recognised and compared
// field by field with the embedded XML as the program's own reader reads it. A field counts
// when the XML has it: "+" same, "-" different, "?" not found on the page; "o" marks a value the
// page shows but the XML lacks (not counted), "." a field neither has.
// Per set two document figures besides the fields: "Positionen exakt" (as many lines as the truth,
// every line amount the same) and "Summen stimmig" (the program's own calculation of the
// recognised invoice gives the net, VAT and gross the document states).
// Speed: reading and recognising a 3-page PDF (beside `pdftotext` on the same file), a 40-line
// DOCX and a 500-row XLSX (built here).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

#include "invoice/decimal.hpp"
#include "invoice/totals.hpp"
#include "recognition/fields.hpp"
#include "recognition/readers.hpp"
#include "recognition/values.hpp"
#include "received/visible.hpp"
#include "pdf/assets.hpp"
#include "pdf/hybrid.hpp"
#include "xml/readers.hpp"
#include "xml/writers.hpp"

namespace fs = std::filesystem;
using namespace quittel;
using namespace quittel::recognition;

namespace {

// Binary mode keeps PDF and Office bytes unchanged on platforms that translate line ends. A file
// that cannot be opened gives an empty string, so callers that must tell the two apart check for
// existence first.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns null, numbers and other non-strings into "", which the truth records use for "nothing
// expected". Amounts in the truth files therefore have to be JSON strings; a bare number would
// read as empty.
std::string str(const Json& j) { return j.is_string() ? j.get<std::string>() : std::string(); }

struct Expected {
  std::map<std::string, std::string> values;  // field -> expected text ("" = nothing)
  std::vector<std::string> lineAmounts;
  std::string tax;  // "" when the truth names none: gross - net
};

// The shared corpus' truth records, mapped to the benchmark's fields.
Expected fromCorpus(const Json& t) {
  Expected e;
  auto& v = e.values;
  v["number"] = str(t["number"]);
  v["issueDate"] = str(t["issue_date"]);
  if (t["period_start"].is_string()) {
    v["delivery"] = str(t["period_start"]) + "/" + str(t["period_end"]);
  } else {
    v["delivery"] = str(t["delivery_date"]);
  }
  for (const char* side : {"seller", "buyer"}) {
    const Json& p = t[side];
    v[std::string(side) + ".name"] = str(p["name"]);
    v[std::string(side) + ".street"] = str(p["street"]);
    v[std::string(side) + ".postCode"] = str(p["postcode"]);
    v[std::string(side) + ".city"] = str(p["city"]);
    v[std::string(side) + ".vatId"] = str(p["vat_id"]);
  }
  v["iban"] = str(t["iban"]);
  std::string tc = str(t["tax_case"]);
  v["taxCase"] = tc.rfind("standard", 0) == 0          ? "standard"
                 : tc.rfind("small_business", 0) == 0  ? "smallBusiness"
                 : tc == "reverse_charge"              ? "reverseCharge"
                 : tc == "intra_community_supply"      ? "intraCommunitySupply"
                 : tc == "export_outside_eu"           ? "export"
                 : tc == "not_subject_to_vat"          ? "notSubject"
                                                       : tc;
  v["lineCount"] = std::to_string(t["line_count"].get<int>());
  for (const auto& l : t["lines"]) e.lineAmounts.push_back(str(l["line_net_amount"]));
  v["net"] = str(t["totals"]["tax_basis_total_BT109"]);
  v["gross"] = str(t["totals"]["grand_total_BT112"]);
  e.tax = str(t["totals"]["tax_total_BT110"]);
  return e;
}

// Fills the same keys as fromCorpus from differently named JSON members. The delivery text is
// taken as it stands, so a period has to be stored as "start/end" already, and the tax case has to
// use the recogniser's own names.
Expected fromAuthored(const Json& t) {
  Expected e;
  auto& v = e.values;
  v["number"] = str(t["number"]);
  v["issueDate"] = str(t["issueDate"]);
  v["delivery"] = str(t["delivery"]);
  for (const char* side : {"seller", "buyer"}) {
    for (const char* k : {"name", "street", "postCode", "city"}) v[std::string(side) + "." + k] = str(t[side][k]);
  }
  v["seller.vatId"] = str(t["sellerVatId"]);
  v["buyer.vatId"] = str(t["buyerVatId"]);
  v["iban"] = str(t["iban"]);
  v["taxCase"] = str(t["taxCase"]);
  v["lineCount"] = std::to_string(t["lineCount"].get<int>());
  for (const auto& a : t["lineAmounts"]) e.lineAmounts.push_back(str(a));
  v["net"] = str(t["net"]);
  v["gross"] = str(t["gross"]);
  return e;
}

// Compares parsed values, not spelling. If either side does not parse the answer is false, even
// when both texts are the same.
bool sameAmount(const std::string& a, const std::string& b) {
  auto x = invoice::parseDecimal(a);
  auto y = invoice::parseDecimal(b);
  return x && y && *x == *y;
}

// Field key and printed label, in column order. scoreDocument looks most keys up with at(), which
// throws on a missing one, so a new column needs an entry in both truth mappings or its own branch
// there. The label length also sets the column width.
const std::vector<std::pair<std::string, std::string>> kColumns = {
    {"number", "Nr"},        {"issueDate", "Dat"},   {"delivery", "Lfg"},     {"seller.name", "VNa"},
    {"seller.street", "VSt"}, {"seller.postCode", "VPl"}, {"seller.city", "VOr"}, {"buyer.name", "KNa"},
    {"buyer.street", "KSt"}, {"buyer.postCode", "KPl"}, {"buyer.city", "KOr"},  {"seller.vatId", "VUS"},
    {"buyer.vatId", "KUS"},  {"iban", "IBAN"},       {"taxCase", "StF"},       {"lineCount", "Pos"},
    {"lineAmounts", "PBe"},  {"net", "Net"},         {"gross", "Brt"}};

struct Score {
  int right = 0;
  int total = 0;
};

// The document figures of one set.
struct DocumentFigures {
  int documents = 0;
  int linesExact = 0;
  int totalsConsistent = 0;
  int netGross = 0;  // net and gross as the page states them both right (hybrid sets)
};

bool sameAmountText(const std::string& a, const std::string& b) {
  auto x = invoice::parseDecimal(a);
  auto y = invoice::parseDecimal(b);
  return x && y && invoice::round2(*x) == invoice::round2(*y);
}

// Whether the calculation of the recognised invoice gives the stated net, tax and gross.
bool totalsConsistent(const invoice::Invoice& recognised, const std::string& net, const std::string& tax,
                      const std::string& gross) {
  auto calc = invoice::calculate(recognised);
  if (!calc.ok) return false;
  const auto& t = calc.value.totals;
  std::string taxTruth = tax;
  if (taxTruth.empty()) {
    auto n = invoice::parseDecimal(net);
    auto g = invoice::parseDecimal(gross);
    if (n && g) taxTruth = invoice::toPlain(*g - *n);
  }
  return sameAmountText(t.taxExclusive, net) && sameAmountText(t.taxTotal, taxTruth) &&
         sameAmountText(t.taxInclusive, gross);
}

void printFigures(const std::string& title, const DocumentFigures& f, bool netGross) {
  auto pct = [&](int n) { return 100.0 * n / std::max(1, f.documents); };
  std::cout << std::fixed << std::setprecision(1) << title << ": Positionen exakt " << f.linesExact << "/"
            << f.documents << " (" << pct(f.linesExact) << " %), Summen stimmig " << f.totalsConsistent << "/"
            << f.documents << " (" << pct(f.totalsConsistent) << " %)";
  if (netGross) std::cout << ", Netto und Brutto richtig " << f.netGross << "/" << f.documents << " (" << pct(f.netGross) << " %)";
  std::cout << "\n";
}

Score scoreDocument(const std::string& name, const DocumentResult& read, const Expected& e,
                    std::map<std::string, Score>& perField, DocumentFigures& figures) {
  Score s;
  ++figures.documents;
  std::cout << std::left << std::setw(44) << name.substr(0, 43);
  if (!read.ok()) {
    std::cout << " nicht gelesen: " << read.error->message << "\n";
    s.total = static_cast<int>(kColumns.size());
    for (const auto& c : kColumns) ++perField[c.first].total;
    return s;
  }
  Recognition r = recognizeInvoice(*read.document);
  auto value = [&](const std::string& key) {
    auto it = r.fields.find(key);
    return it == r.fields.end() ? std::string() : it->second.value;
  };
  auto calc = invoice::calculate(r.invoice);
  bool netRight = false;
  for (const auto& [key, label] : kColumns) {
    bool ok = false;
    if (key == "delivery") {
      std::string got = value("deliveryPeriod").empty() ? value("deliveryDate") : value("deliveryPeriod");
      ok = got == e.values.at(key);
    } else if (key == "seller.vatId" || key == "buyer.vatId" || key == "iban") {
      ok = invoice::normalizeId(value(key)) == invoice::normalizeId(e.values.at(key));
    } else if (key == "taxCase") {
      ok = r.taxCase == e.values.at(key);
    } else if (key == "lineCount") {
      ok = std::to_string(r.invoice.lines.size()) == e.values.at(key);
    } else if (key == "lineAmounts") {
      ok = calc.ok && calc.value.lines.size() == e.lineAmounts.size();
      for (std::size_t i = 0; ok && i < e.lineAmounts.size(); ++i) {
        ok = sameAmount(calc.value.lines[i].netAmount, e.lineAmounts[i]);
      }
    } else if (key == "net") {
      ok = calc.ok && sameAmount(calc.value.totals.taxExclusive, e.values.at(key));
    } else if (key == "gross") {
      ok = calc.ok && sameAmount(calc.value.totals.taxInclusive, e.values.at(key));
    } else {
      ok = value(key) == e.values.at(key);
    }
    s.right += ok;
    ++s.total;
    perField[key].right += ok;
    ++perField[key].total;
    if (key == "lineAmounts" && ok) ++figures.linesExact;
    if (key == "net") netRight = ok;
    if (key == "gross" && ok && netRight) ++figures.netGross;
    std::cout << std::setw(static_cast<int>(label.size()) + 1) << (ok ? "+" : "-");
  }
  if (totalsConsistent(r.invoice, e.values.at("net"), e.tax, e.values.at("gross"))) ++figures.totalsConsistent;
  std::cout << std::right << std::setw(5) << (100 * s.right / s.total) << " %\n";
  return s;
}

void header() {
  std::cout << std::left << std::setw(44) << "Dokument";
  for (const auto& [key, label] : kColumns) std::cout << label << " ";
  std::cout << "Quote\n";
}

// The columns for the comparison with embedded XML. The keys are handed to compareVisible in this
// order, and its results are matched back to the labels by position.
const std::vector<std::pair<std::string, std::string>> kHybridColumns = {
    {"number", "Nr"},         {"issueDate", "Dat"},     {"dueDate", "Fae"},      {"seller.name", "VNa"},
    {"seller.street", "VSt"}, {"seller.postCode", "VPl"}, {"seller.city", "VOr"}, {"seller.vatId", "VUS"},
    {"buyer.name", "KNa"},    {"buyer.street", "KSt"},  {"buyer.postCode", "KPl"}, {"buyer.city", "KOr"},
    {"buyer.vatId", "KUS"},   {"iban", "IBAN"},         {"lineCount", "Pos"},     {"net", "Net"},
    {"tax", "USt"},           {"gross", "Brt"}};

// The page's text folded for a search: lower case, without any white space.
std::string foldedPageText(const SourceDocument& doc) {
  std::string all;
  for (const auto& b : doc.blocks) all += b.text;
  std::string out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(all[i]);
    if (std::isspace(c)) continue;
    if (c == 0xC2 && i + 1 < all.size() && static_cast<unsigned char>(all[i + 1]) == 0xA0) {  // no-break space
      ++i;
      continue;
    }
    if (c == 0xE2 && i + 2 < all.size() && static_cast<unsigned char>(all[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(all[i + 2]) == 0xAF || static_cast<unsigned char>(all[i + 2]) == 0x89)) {
      i += 2;  // narrow no-break space, thin space
      continue;
    }
    out += static_cast<char>(std::tolower(c));
  }
  return out;
}

// The ways a page may print an XML value: an amount with either decimal mark and with or without
// thousands separators, a date in the usual numeric and worded forms, any other text as it is.
std::vector<std::string> printedForms(const std::string& key, const std::string& value) {
  std::vector<std::string> forms;
  auto folded = [](std::string t) {
    std::string o;
    for (unsigned char c : t) {
      if (!std::isspace(c)) o += static_cast<char>(std::tolower(c));
    }
    return o;
  };
  if (key == "net" || key == "tax" || key == "gross") {
    auto d = invoice::parseDecimal(value);
    if (!d) return {folded(value)};
    std::string plain = d->toFixed(2);  // 1234.50
    bool negative = !plain.empty() && plain[0] == '-';
    if (negative) plain.erase(0, 1);
    auto dot = plain.find('.');
    std::string whole = dot == std::string::npos ? plain : plain.substr(0, dot);
    std::string cents = dot == std::string::npos ? "00" : plain.substr(dot + 1);
    while (cents.size() < 2) cents += '0';
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      if (i > 0 && (whole.size() - i) % 3 == 0) grouped += 'G';
      grouped += whole[i];
    }
    auto with = [&](char group, char mark) {
      std::string g = grouped;
      for (auto& c : g) {
        if (c == 'G') c = group;
      }
      return g + mark + cents;
    };
    auto bare = [&](char mark) { return whole + mark + cents; };
    forms = {with('.', ','), with(',', '.'), with('\'', '.'), bare(','), bare('.')};
    return forms;
  }
  if (key == "issueDate" || key == "dueDate") {
    if (value.size() != 10 || value[4] != '-' || value[7] != '-') return {folded(value)};
    const std::string y = value.substr(0, 4), m = value.substr(5, 2), d = value.substr(8, 2);
    const std::string dn = d[0] == '0' ? d.substr(1) : d, mn = m[0] == '0' ? m.substr(1) : m;
    static const char* de[] = {"januar", "februar", "märz", "april", "mai", "juni", "juli", "august",
                               "september", "oktober", "november", "dezember"};
    static const char* en[] = {"january", "february", "march", "april", "may", "june", "july", "august",
                               "september", "october", "november", "december"};
    static const char* fr[] = {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août",
                               "septembre", "octobre", "novembre", "décembre"};
    int month = std::stoi(m);
    if (month < 1 || month > 12) return {folded(value)};
    forms = {d + "." + m + "." + y, dn + "." + mn + "." + y, d + "." + m + "." + y.substr(2), value,
             d + "/" + m + "/" + y, m + "/" + d + "/" + y, d + "-" + m + "-" + y, y + m + d,
             dn + "." + de[month - 1] + y, dn + de[month - 1] + y, dn + en[month - 1] + y,
             std::string(en[month - 1]) + dn + "," + y, dn + fr[month - 1] + y};
    return forms;
  }
  return {folded(value)};
}

bool printedOnPage(const std::string& pageText, const std::string& key, const std::string& value) {
  if (key == "lineCount") return true;  // the lines themselves are graded, not a printed count
  for (const auto& f : printedForms(key, value)) {
    if (!f.empty() && pageText.find(f) != std::string::npos) return true;
  }
  return false;
}

struct FieldTally {
  std::map<std::string, Score> perField;
  Score all;
  Score printed;  // only the fields whose XML value is printed on the page
  int documents = 0;
  int unread = 0;
  int skipped = 0;  // no hybrid PDF, or an embedded XML the reader does not take
  DocumentFigures figures;
};

// One hybrid PDF: the page recognition against the embedded XML.
void gradeHybrid(const std::string& name, const std::string& bytes, FieldTally& tally) {
  auto skipped = [&](const std::string& why) {
    ++tally.skipped;
    std::cout << std::left << std::setw(44) << name.substr(0, 43) << " übersprungen: " << why.substr(0, 100) << "\n";
  };
  auto extracted = xml::extractPdfInvoiceXml(bytes);
  if (!extracted.ok) return skipped(extracted.error.empty() ? "keine eingebettete E-Rechnung" : extracted.error.front().message);
  auto detected = xml::detectEInvoiceFormat(extracted.value.xml, true);
  // The program checks no MINIMUM/BASIC invoice, but their CII carries the truth all the same.
  const bool cii = extracted.value.xml.find("CrossIndustryInvoice") != std::string::npos;
  if (!detected.ok && !cii) return skipped(detected.message);
  auto read = detected.ok && detected.syntax == "ubl" ? xml::readUbl(extracted.value.xml)
                                                      : xml::readCii(extracted.value.xml);
  if (!read.ok) return skipped(read.error.empty() ? "XML nicht lesbar" : read.error.front().message);
  ++tally.documents;
  std::cout << std::left << std::setw(44) << name.substr(0, 43);
  auto page = readAnyDocument(name, bytes);
  if (!page.ok()) {
    ++tally.unread;
    std::cout << " nicht gelesen: " << page.error->message << "\n";
  }
  std::map<std::string, std::string> seen;
  std::optional<Recognition> recognised;
  if (page.ok()) {
    recognised = recognizeInvoice(*page.document);
    seen = received::visibleValues(*recognised);
  }
  ++tally.figures.documents;
  const auto truth = received::invoiceValues(read.value, extracted.value.xml);
  if (recognised) {
    // Line amounts of the XML: as it states them, else as its own figures give them.
    auto truthCalc = invoice::calculate(read.value);
    auto gotCalc = invoice::calculate(recognised->invoice);
    bool exact = gotCalc.ok && gotCalc.value.lines.size() == read.value.lines.size();
    for (std::size_t i = 0; exact && i < read.value.lines.size(); ++i) {
      std::string want = read.value.lines[i].statedNetAmount.value_or(
          truthCalc.ok && i < truthCalc.value.lines.size() ? truthCalc.value.lines[i].netAmount : std::string());
      exact = sameAmountText(gotCalc.value.lines[i].netAmount, want);
    }
    tally.figures.linesExact += exact;
    if (!exact && std::getenv("QUITTEL_BENCH_VERBOSE")) {
      std::cout << "\n    Positionen nicht exakt:";
      if (gotCalc.ok) {
        for (const auto& l : gotCalc.value.lines) std::cout << " " << l.netAmount;
      }
      std::cout << " statt";
      for (std::size_t i = 0; i < read.value.lines.size(); ++i) {
        std::cout << " "
                  << read.value.lines[i].statedNetAmount.value_or(
                         truthCalc.ok && i < truthCalc.value.lines.size() ? truthCalc.value.lines[i].netAmount : "?");
      }
      std::cout << "\n" << std::left << std::setw(44) << "";
    }
    auto get = [&](const char* k) {
      auto it = truth.find(k);
      return it == truth.end() ? std::string() : it->second;
    };
    const bool consistent = totalsConsistent(recognised->invoice, get("net"), get("tax"), get("gross"));
    tally.figures.totalsConsistent += consistent;
    if (!consistent && std::getenv("QUITTEL_BENCH_VERBOSE")) {
      auto calc = invoice::calculate(recognised->invoice);
      std::cout << "\n    Summen nicht stimmig: berechnet";
      if (calc.ok) {
        std::cout << " " << calc.value.totals.taxExclusive << " " << calc.value.totals.taxTotal << " "
                  << calc.value.totals.taxInclusive;
      }
      std::cout << " statt " << get("net") << " " << get("tax") << " " << get("gross") << "\n"
                << std::left << std::setw(44) << "";
    }
  }
  std::vector<std::string> keys;
  for (const auto& c : kHybridColumns) keys.push_back(c.first);
  auto compared = received::compareVisible(seen, truth, keys);
  Score doc;
  int netGross = 0;
  const std::string pageText = page.ok() ? foldedPageText(*page.document) : std::string();
  for (std::size_t k = 0; k < compared.size(); ++k) {
    const auto& c = compared[k];
    char mark = '.';
    if (!c.xml.empty()) {
      bool ok = c.status == received::VisibleStatus::Same;
      mark = ok ? '+' : c.status == received::VisibleStatus::Differs ? '-' : '?';
      if ((c.key == "net" || c.key == "gross") && ok) ++netGross;
      Score& f = tally.perField[c.key];
      f.right += ok;
      ++f.total;
      doc.right += ok;
      ++doc.total;
      if (ok || printedOnPage(pageText, c.key, c.xml)) {
        tally.printed.right += ok;
        ++tally.printed.total;
      } else if (std::getenv("QUITTEL_BENCH_VERBOSE")) {
        std::cout << "\n    nicht als Text auf der Seite: " << c.key << " \"" << c.xml << "\"\n"
                  << std::left << std::setw(44) << "";
      }
    } else if (!c.page.empty()) {
      mark = 'o';
    }
    if (page.ok()) std::cout << std::setw(static_cast<int>(kHybridColumns[k].second.size()) + 1) << mark;
  }
  tally.all.right += doc.right;
  tally.all.total += doc.total;
  if (netGross == 2) ++tally.figures.netGross;
  if (page.ok()) std::cout << std::right << std::setw(5) << (100 * doc.right / std::max(1, doc.total)) << " %\n";
  if (std::getenv("QUITTEL_BENCH_VERBOSE")) {
    for (const auto& c : compared) {
      if (!c.xml.empty() && c.status != received::VisibleStatus::Same) {
        std::cout << "    " << c.key << ": Seite \"" << c.page << "\", XML \"" << c.xml << "\"\n";
      }
    }
  }
}

// Declared ahead because gradeHybridSet calls both before their definitions.
void printTally(const std::string& title, FieldTally& tally);
void hybridHeader(const std::string& title);

// Grades one set under its own heading. Folders are searched one level deep for .pdf and .PDF; a
// file named directly is taken whatever its extension. A path that does not exist adds nothing, so
// a missing corpus folder gives an empty table rather than an error.
void gradeHybridSet(const std::string& title, const std::vector<fs::path>& inputs) {
  std::vector<fs::path> files;
  for (const auto& in : inputs) {
    if (fs::is_directory(in)) {
      for (const auto& e : fs::directory_iterator(in)) {
        std::string ext = e.path().extension().string();
        if (ext == ".pdf" || ext == ".PDF") files.push_back(e.path());
      }
    } else if (fs::exists(in)) {
      files.push_back(in);
    }
  }
  // The order of directory_iterator is unspecified; sorting makes the output of two runs
  // comparable line by line.
  std::sort(files.begin(), files.end());
  hybridHeader(title);
  FieldTally tally;
  for (const auto& f : files) gradeHybrid(f.filename().string(), readAll(f), tally);
  printTally(title, tally);
}

void hybridHeader(const std::string& title) {
  std::cout << "Sichtvergleich mit eingebettetem XML: " << title << "\n";
  std::cout << std::left << std::setw(44) << "Dokument";
  for (const auto& [key, label] : kHybridColumns) std::cout << label << " ";
  std::cout << "Quote\n";
}

// The varied invoices of hybrid_invoices.json drawn by the program's own PDF writer in both
// hybrid formats (the same writer invoice_generate uses, without the validation around it).
// With `writeTo`, each PDF is also written there (to look at one with --show).
void gradeProgramHybrids(const std::optional<fs::path>& writeTo = std::nullopt) {
  const std::string title = "Programm-PDFs";
  hybridHeader(title);
  FieldTally tally;
  fs::path list = fs::path(QUITTEL_SOURCE_DIR) / "bench/recognition/hybrid_invoices.json";
  for (const auto& v : Json::parse(readAll(list))) {
    invoice::Invoice inv = invoice::invoiceFromJson(v["invoice"]);
    for (const char* format : {"zugferd-en16931", "zugferd-extended"}) {
      std::string name = v["name"].get<std::string>() + "-" + std::string(format).substr(8) + ".pdf";
      auto xmlText = xml::writeCii(inv, {format, format == std::string("zugferd-extended")
                                                     ? "urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended"
                                                     : "urn:cen.eu:en16931:2017",
                                         std::nullopt});
      if (!xmlText.ok) {
        std::cout << name << " übersprungen: " << xmlText.error.front().message << "\n";
        continue;
      }
      auto made = pdf::createInvoicePdf(inv, {format, xmlText.value, pdf::pdfAssets(), 1767225600});
      if (!made.ok) {
        std::cout << name << " übersprungen: " << made.error.front().message << "\n";
        continue;
      }
      if (writeTo) std::ofstream(*writeTo / name, std::ios::binary) << made.value.pdf;
      gradeHybrid(name, made.value.pdf, tally);
    }
  }
  printTally(title, tally);
}

void printTally(const std::string& title, FieldTally& tally) {
  std::cout << "Je Feld:";
  for (const auto& [key, label] : kHybridColumns) {
    const Score& s = tally.perField[key];
    if (s.total == 0) continue;
    std::cout << " " << label << " " << s.right << "/" << s.total;
  }
  std::cout << "\n" << title << ": " << tally.documents << " Dokumente (" << tally.unread << " nicht gelesen, "
            << tally.skipped << " übersprungen), "
            << tally.all.right << " von " << tally.all.total << " Feldern richtig (" << std::fixed
            << std::setprecision(1) << 100.0 * tally.all.right / std::max(1, tally.all.total) << " %)\n";
  // The same without the fields whose XML value the page does not print as text (an IBAN only in
  // the XML, a scan without text): what recognition of the page can reach at all.
  std::cout << title << ": davon als Text auf der Seite: " << tally.printed.right << " von " << tally.printed.total
            << " Feldern richtig (" << std::fixed << std::setprecision(1)
            << 100.0 * tally.printed.right / std::max(1, tally.printed.total) << " %)\n";
  printFigures(title, tally.figures, true);
  std::cout << "\n";
}

void printPerField(const std::map<std::string, Score>& perField) {
  std::cout << "Je Feld:";
  for (const auto& [key, label] : kColumns) {
    auto it = perField.find(key);
    if (it == perField.end() || it->second.total == 0) continue;
    std::cout << " " << label << " " << it->second.right << "/" << it->second.total;
  }
  std::cout << "\n";
}

// Invoices in layouts the rules were not written for (tests/recognition/fixtures/layouts): each
// invoice as DOCX, XLSX and the PDF exported from each, graded like the own invoices, with the
// figures per input format and whether every line has its quantity, unit and price. An invoice is
// marked "offen" unless every format reads all of that right.
// "--layouts DIR" grades another folder of the same kind (<name>.docx, .xlsx, -docx.pdf, -xlsx.pdf
// and <name>.truth.json, as make_layouts.py writes them; a set may hold only some of these, or
// <name>.pdf alone for PDFs made some other way).
void gradeLayoutSet(const fs::path& folder, const std::string& title) {
  const std::vector<std::pair<std::string, std::string>> formats = {
      {".docx", "Word"}, {".xlsx", "Excel"}, {"-docx.pdf", "PDF aus Word"}, {"-xlsx.pdf", "PDF aus Excel"},
      {".pdf", "PDF"}};
  std::vector<std::string> names;
  const std::string suffix = ".truth.json";
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string f = e.path().filename().string();
    if (f.size() > suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(f.substr(0, f.size() - suffix.size()));
    }
  }
  std::sort(names.begin(), names.end());
  std::cout << "Erkennungsqualität: " << title << " (Word, Excel, PDF aus beiden)\n";
  header();
  std::map<std::string, Score> perField, perFormat;
  std::map<std::string, DocumentFigures> figures;
  DocumentFigures all;
  Score total;
  std::vector<std::string> open;
  // Besides the fields: every line's quantity, unit and price as the truth has them.
  std::map<std::string, int> itemsExact;
  std::vector<std::string> itemsWrong;
  for (const auto& name : names) {
    const Json truth = Json::parse(readAll(folder / (name + suffix)));
    Expected e = fromAuthored(truth);
    bool complete = true;
    for (const auto& [ending, label] : formats) {
      const fs::path file = folder / (name + ending);
      if (!fs::exists(file)) continue;  // a set may hold only some of the formats
      auto read = readAnyDocument(file.filename().string(), readAll(file));
      Score s = scoreDocument(file.filename().string(), read, e, perField, figures[label]);
      perFormat[label].right += s.right;
      perFormat[label].total += s.total;
      total.right += s.right;
      total.total += s.total;
      bool items = read.ok() && truth["lines"].is_array();
      if (items) {
        const auto lines = recognizeInvoice(*read.document).invoice.lines;
        items = lines.size() == truth["lines"].size();
        for (std::size_t i = 0; items && i < lines.size(); ++i) {
          const Json& t = truth["lines"][i];
          items = sameAmount(lines[i].quantity, str(t["quantity"])) && lines[i].unitCode == str(t["unitCode"]) &&
                  sameAmount(lines[i].netPrice, str(t["netPrice"]));
        }
      }
      if (items) {
        ++itemsExact[label];
      } else {
        itemsWrong.push_back(file.filename().string());
      }
      complete = complete && s.right == s.total && items;
    }
    if (!complete) open.push_back(name);
  }
  printPerField(perField);
  for (const auto& [ending, label] : formats) {
    if (figures[label].documents == 0) continue;
    const DocumentFigures& f = figures[label];
    all.documents += f.documents;
    all.linesExact += f.linesExact;
    all.totalsConsistent += f.totalsConsistent;
    all.netGross += f.netGross;
    const Score& s = perFormat[label];
    std::cout << title << ", " << label << ": " << s.right << " von " << s.total << " Feldern richtig ("
              << std::fixed << std::setprecision(1) << 100.0 * s.right / std::max(1, s.total) << " %)\n";
    printFigures(title + ", " + label, figures[label], true);
  }
  std::cout << title << ": " << total.right << " von " << total.total << " Feldern richtig (" << std::fixed
            << std::setprecision(1) << 100.0 * total.right / std::max(1, total.total) << " %)\n";
  printFigures(title, all, true);
  std::cout << title << ": Menge, Einheit und Preis jeder Position richtig:";
  int allItems = 0;
  for (const auto& [ending, label] : formats) {
    if (figures[label].documents == 0) continue;
    std::cout << " " << label << " " << itemsExact[label] << "/" << figures[label].documents;
    allItems += itemsExact[label];
  }
  std::cout << ", zusammen " << allItems << "/" << all.documents;
  if (!itemsWrong.empty()) {
    std::cout << " (nicht:";
    for (const auto& n : itemsWrong) std::cout << " " << n;
    std::cout << ")";
  }
  std::cout << "\n" << title << " offen (nicht in jedem Format ganz richtig):";
  for (const auto& n : open) std::cout << " " << n;
  std::cout << (open.empty() ? " keine\n\n" : "\n\n");
}

double millisSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// Arguments: further folders or files of hybrid PDFs, graded as one more set each
// ("--only" skips the built-in sets and the speed runs); "--show FILE" prints one document's grid
// and recognition; "--write-program DIR" grades the program's own PDFs and writes them to DIR;
// "--layouts DIR" grades a folder of invoices in every format like the set "Neue Layouts".
int main(int argc, char** argv) {
  std::vector<fs::path> extra, layoutFolders;
  bool only = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--show" && i + 1 < argc) {
      // One document's grid rows and its recognition, to see why a field or line came out so.
      fs::path p = argv[++i];
      auto read = readAnyDocument(p.filename().string(), readAll(p));
      if (!read.ok()) {
        std::cout << read.error->message << "\n";
        return 1;
      }
      GridIndex grid(toGrid(*read.document));
      for (const auto& row : grid.rows()) {
        std::cout << std::setw(6) << grid.at(row.front()).gy << " " << grid.at(row.front()).area << " "
                  << grid.at(row.front()).group << ":";
        for (std::size_t k : row) std::cout << " [" << grid.at(k).gx << "] " << grid.at(k).text;
        std::cout << "\n";
      }
      Recognition r = recognizeInvoice(*read.document);
      Json j = toJson(r);
      j.erase("lineSources");
      std::cout << j.dump(1) << "\n";
      return 0;
    }
    if (a == "--write-program" && i + 1 < argc) {
      // The program's own PDFs of the last set, written to a folder.
      fs::path dir = argv[++i];
      fs::create_directories(dir);
      gradeProgramHybrids(dir);
      return 0;
    }
    if (a == "--layouts" && i + 1 < argc) {
      layoutFolders.push_back(argv[++i]);
    } else if (a == "--only") {
      only = true;
    } else {
      extra.push_back(a);
    }
  }
  for (const auto& e : extra) gradeHybridSet(e.filename().string(), {e});
  for (const auto& f : layoutFolders) {
    gradeLayoutSet(f, (f.filename().empty() ? f.parent_path() : f).filename().string());
  }
  if (only) return 0;
  fs::path authored = fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/invoices";
  fs::path corpus = fs::path(QUITTEL_SHARED_DIR) / "corpus/recognition";
  Score own, shared;
  std::map<std::string, Score> ownFields, sharedFields;
  DocumentFigures ownFigures, sharedFigures;
  std::cout << "Erkennungsqualität: eigene Rechnungen (Word, Excel, PDF)\n";
  header();
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(authored)) {
    if (e.path().extension() != ".json") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    Json truth = Json::parse(readAll(f.string() + ".truth.json"));
    auto read = readAnyDocument(f.filename().string(), readAll(f));
    Score s = scoreDocument(f.filename().string(), read, fromAuthored(truth), ownFields, ownFigures);
    own.right += s.right;
    own.total += s.total;
  }
  printPerField(ownFields);
  std::cout << "Eigene Rechnungen: " << own.right << " von " << own.total << " Feldern richtig ("
            << std::fixed << std::setprecision(1) << 100.0 * own.right / std::max(1, own.total) << " %)\n";
  printFigures("Eigene Rechnungen", ownFigures, false);
  std::cout << "\n";
  gradeLayoutSet(fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/layouts", "Neue Layouts");
  gradeLayoutSet(fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/layouts2", "Neue Layouts II");
  gradeLayoutSet(fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/layouts3", "Neue Layouts III");
  gradeLayoutSet(fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/office", "Office-Dateien aus der Praxis");
  // Invoices of web tools and shops, printed to PDF by a browser.
  gradeLayoutSet(fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/browser", "Browser-PDFs");
  gradeLayoutSet(fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/browser2", "Browser-PDFs II");
  gradeLayoutSet(fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/producers", "PDFs anderer Programme");
  gradeLayoutSet(fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/foreign", "Fremdsprachige Rechnungen");
  gradeLayoutSet(fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/rawpdf", "PDFs aus Fachprogrammen");
  gradeLayoutSet(fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/companies", "Rechnungen großer Anbieter");
  gradeLayoutSet(fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/cramped", "Enge Tabellen");
  gradeLayoutSet(fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/multipage", "Mehrseitige Rechnungen");
  std::cout << "Erkennungsqualität: gemeinsamer Korpus (echte PDF-Rechnungen)\n";
  header();
  files.clear();
  if (fs::exists(corpus)) {
    for (const auto& e : fs::directory_iterator(corpus)) {
      if (e.path().extension() == ".pdf") files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    fs::path t = f;
    t.replace_extension(".truth.json");
    if (!fs::exists(t)) continue;
    auto read = readAnyDocument(f.filename().string(), readAll(f));
    Score s = scoreDocument(f.filename().string(), read, fromCorpus(Json::parse(readAll(t))), sharedFields,
                            sharedFigures);
    shared.right += s.right;
    shared.total += s.total;
  }
  printPerField(sharedFields);
  std::cout << "Korpus: " << shared.right << " von " << shared.total << " Feldern richtig (" << std::fixed
            << std::setprecision(1) << 100.0 * shared.right / std::max(1, shared.total) << " %)\n";
  printFigures("Korpus", sharedFigures, false);
  std::cout << "\n";

  gradeHybridSet("Korpus Erkennung", {corpus});
  gradeHybridSet("Korpus E-Rechnungen", {fs::path(QUITTEL_SHARED_DIR) / "corpus/einvoices"});
  gradeHybridSet("Hybride vieler Hersteller", {fs::path(QUITTEL_SHARED_DIR) / "corpus/hybrids"});
  gradeProgramHybrids();

  // Speed.
  std::cout << "Geschwindigkeit (Lesen + Erkennen, Mittel aus 5 Läufen)\n";
  for (const char* name : {"lang-3-seiten.pdf", "lang-40-positionen.docx", "lang-500-zeilen.xlsx"}) {
    fs::path p = fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/bench" / name;
    if (!fs::exists(p)) {
      std::cout << "  " << name << ": fehlt\n";
      continue;
    }
    std::string bytes = readAll(p);
    double readMs = 0, recognizeMs = 0;
    std::size_t items = 0, lines = 0;
    for (int i = 0; i < 5; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      auto read = readAnyDocument(name, bytes);
      readMs += millisSince(t0);
      if (!read.ok()) break;
      items = read.document->blocks.size() + read.document->cells.size();
      t0 = std::chrono::steady_clock::now();
      auto r = recognizeInvoice(*read.document);
      recognizeMs += millisSince(t0);
      lines = r.invoice.lines.size();
    }
    const double ours = (readMs + recognizeMs) / 5;
    std::cout << "  " << std::left << std::setw(26) << name << std::right << std::setw(6) << items << " Elemente, "
              << std::setw(4) << lines << " Positionen: lesen " << std::setprecision(1) << readMs / 5
              << " ms, erkennen " << recognizeMs / 5 << " ms, zusammen " << ours << " ms";
    std::string n = name;
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".pdf") == 0) {
      // The reference: pdftotext on the same file, as a process of its own (what a user waits for).
      const std::string command = "pdftotext -q -layout '" + p.string() + "' - > /dev/null 2>&1";
      double refMs = 0;
      int runs = 0;
      for (int i = 0; i < 5; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) break;
        refMs += millisSince(t0);
        ++runs;
      }
      if (runs > 0) {
        refMs /= runs;
        std::cout << "; pdftotext " << refMs << " ms, Verhältnis " << std::setprecision(2) << ours / refMs
                  << " (Ziel ≤ 2)";
      } else {
        std::cout << "; pdftotext nicht verfügbar";
      }
    } else if (n.size() > 5 && n.compare(n.size() - 5, 5, ".xlsx") == 0) {
      std::cout << " (Ziel < 100 ms)";
    }
    std::cout << "\n";
  }
  return 0;
}
