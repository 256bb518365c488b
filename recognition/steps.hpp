#pragma once
// The steps of field recognition. Each reads the document through the context and proposes
// fields with their confidence, sources and rule; recognizeInvoice (fields.cpp) composes them
// in a fixed order and keeps, per field, the most confident proposal (the first among equals).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "recognition/field_keys.hpp"
#include "recognition/fields.hpp"
#include "recognition/grid.hpp"
#include "recognition/lines.hpp"

namespace quittel::recognition {

// Confidences are compared on a fixed grid so that 0.95 - 0.05 equals 0.9 exactly.
double conf(double c);

struct Proposal {
  std::string key;
  RecognizedField field;
  bool force = false;  // replaces whatever was found before
};

// Fields proposed by one step, in the order found. Blank values are no proposal. The step's
// own view of a field (`has`, `value`) follows the same rule as the composition.
class Proposals {
 public:
  void set(const std::string& key, const std::string& value, double confidence, std::vector<std::string> sources,
           const std::string& rule);
  void force(const std::string& key, const std::string& value, double confidence, std::vector<std::string> sources,
             const std::string& rule);
  bool has(const std::string& key) const { return kept_.count(key) > 0; }
  std::string value(const std::string& key) const;
  const std::vector<Proposal>& list() const { return list_; }

 private:
  std::vector<Proposal> list_;
  std::map<std::string, RecognizedField> kept_;
};

// The composed fields: a proposal replaces a field only with strictly higher confidence,
// unless it is forced.
class FieldCollector {
 public:
  std::map<std::string, RecognizedField> fields;

  void set(const std::string& key, const std::string& value, double confidence, std::vector<std::string> sources,
           const std::string& rule);
  void force(const std::string& key, const std::string& value, double confidence, std::vector<std::string> sources,
             const std::string& rule);
  void add(const Proposals& proposals);
  bool has(const std::string& key) const { return fields.count(key) > 0; }
  std::string value(const std::string& key) const;
};

// What every step reads: the grid, the line table and the items outside it.
struct RecognitionContext {
  RecognitionContext(const SourceDocument& doc, const RecognizeOptions& options);

  const SourceDocument& doc;
  const RecognizeOptions& options;
  GridIndex grid;
  const std::vector<GridItem>& items;
  LineReading reading;
  std::vector<std::size_t> outside;  // items not inside the line table, in grid order
  std::vector<bool> isOutside;
};

struct VatCandidate {
  std::string value;
  double confidence;
  bool buyerLabelled;
  std::size_t item;
  std::vector<std::string> sources;
  std::string rule;
};

struct AddressBlock {
  std::vector<std::size_t> items;  // every item of the run the block was cut from
  std::string area;
  double gy = 0;
  double x = 0;
  std::string name, street, postCode, city, line2, contact;
  std::optional<std::string> country;
  bool countryGuessed = false;  // from the shape of the post code alone
  bool person = false;
  int score = 0;
  bool oneLine = false;
  std::string heading;  // what a heading above the block names: "seller", "buyer", "delivery" or ""
  std::vector<std::string> sources;
};

// Address blocks from geometry (address_blocks.cpp): runs of lines in a column cut at their
// post code lines, and party blocks written as forms under a role heading; sender addresses
// in one line ("Muster GmbH · Hauptstraße 5 · 04109 Leipzig").
std::vector<AddressBlock> readAddressBlocks(const RecognitionContext& ctx);
// A sender line with commas counts only right above one of the address blocks given.
std::vector<AddressBlock> readOneLineAddresses(const RecognitionContext& ctx, const std::vector<AddressBlock>& blocks);
// A post code line ("04109 Leipzig", "75018 PARIS, FR") or street, post code and city in one
// line with commas.
bool isAddressLine(const std::string& text);

// Labels and their values: "Rechnungsnummer: R-1", a label cell with the value beside or
// below it. VAT ids are collected as candidates; the parties decide whose they are.
struct LabelledFields {
  Proposals fields;
  std::vector<VatCandidate> vatCandidates;
};
LabelledFields readLabelledFields(const RecognitionContext& ctx);
bool isLabelText(const std::string& text);
// Whether a text is a label with a value that has a digit ("Invoice #1042", "Kundennr. 4711").
bool isLabelWithNumber(const std::string& text);

// Payment data and references recognised by their shape alone: IBAN, BIC, VAT ids (added to
// the candidates), e-mail in header or footer, Leitweg-ID.
Proposals readPatterns(const RecognitionContext& ctx, std::vector<VatCandidate>& vatCandidates);

// The document title (type code, a number after it) and "Rechnung Nr. 17 vom 6.8.2018".
Proposals readTitle(const RecognitionContext& ctx);

// Dates outside labels: "Musterstadt, 3. März 2025", delivery phrases ("Leistung am 2.3."),
// a date in the line texts. Delivery is only looked for when `known` has none.
Proposals readDates(const RecognitionContext& ctx, const FieldCollector& known);

// Dates with slashes are read day first ("05/01/2027" is 5 January) except in the United States:
// on a document whose seller is American, or whose slashed dates include one that can only be
// read month first ("01/25/2027"), the dates read day first from a slashed date ("01/05/2027")
// are read again month first. A slashed date that can only be day first keeps them all so.
Proposals monthFirstDates(const RecognitionContext& ctx, const FieldCollector& fields);

// Payment sentences ("Zahlbar bis 31.03.2025 ohne Abzug"): terms and due date.
Proposals readPaymentSentences(const RecognitionContext& ctx);
// The due date from the days of the terms ("zahlbar innerhalb von 14 Tagen") and the issue
// date, when there is no due date yet.
Proposals dueDateFromTerms(const FieldCollector& fields);

// Parties and their addresses: address blocks, one-line sender lines, seller, buyer and the
// assignment of the VAT id candidates.
struct PartyReading {
  Proposals fields;
  std::optional<AddressBlock> seller;
  std::optional<AddressBlock> buyer;
};
PartyReading readParties(const RecognitionContext& ctx, const std::vector<VatCandidate>& vatCandidates);

// The tax case from the exemption sentences (or the template), with the exemption text; else
// from the category codes of the lines, else from a tax of nothing with VAT ids of seller and
// buyer (`known`) from two countries of the Union.
struct TaxCaseReading {
  std::string taxCase = "standard";
  std::optional<std::string> exemption;
  Proposals fields;
};
TaxCaseReading readTaxCase(const RecognitionContext& ctx, const StatedSums& stated, const FieldCollector& known);

// An export with one row per invoice line: the invoice's own columns in the line table's
// header row (number, dates, the customer's name and address), read from the line rows.
Proposals readRecordColumns(const RecognitionContext& ctx);

Proposals readCurrency(const RecognitionContext& ctx);
Proposals readBuyerType(const FieldCollector& fields, bool buyerIsPerson);

// Text helpers shared by the steps.
std::vector<std::string> splitWords(const std::string& text);
std::string upperText(const std::string& s);
std::string removeChars(std::string s, const std::string& chars);
std::string addDays(const std::string& iso, int days);

}  // namespace quittel::recognition
