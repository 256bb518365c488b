#pragma once
// The words recognition looks for, in one place: per field the labels people print before a
// value, in German, English, French and Dutch. They are compared after normalizeLabel, so case,
// spaces and punctuation do not matter ("Rechnungs-Nr.:" is "rechnungsnr").
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quittel::recognition {

struct LabelVocabulary {
  std::string field;  // "number", "issueDate", ... (see labelVocabularies)
  std::vector<std::string> german;
  std::vector<std::string> english;
  std::vector<std::string> french;
  std::vector<std::string> dutch;
};

// One entry per field, in order of precedence: a word listed for two fields belongs to the
// first.
const std::vector<LabelVocabulary>& labelVocabularies();

// Every label word, normalised, to its field.
const std::map<std::string, std::string>& labelMap();

// The sentences that name a tax case other than the standard one ("Steuerschuldnerschaft des
// Leistungsempfängers", "Reverse Charge", "autoliquidation"), per case as regular expressions
// (matched ignoring case) in German, English, French and Dutch. In order of precedence: the
// first case whose sentence a document carries is its case.
struct TaxCasePhrases {
  std::string taxCase;  // "smallBusiness", "reverseCharge", "intraCommunitySupply", "export", "notSubject", "exempt"
  std::vector<std::string> german;
  std::vector<std::string> english;
  std::vector<std::string> french;
  std::vector<std::string> dutch;
};
const std::vector<TaxCasePhrases>& taxCasePhrases();

// Labels of the sums after the gross (normalised, as normalizeLabel gives them; a label
// containing one names it): what the buyer has paid already ("Anzahlung", "bereits bezahlt",
// "Acompte", "Amount paid") and what remains to be paid ("Zahlbetrag", "Amount due", "Net à
// payer").
const std::vector<std::string>& prepaidLabels();
const std::vector<std::string>& payableLabels();

// The unit of a unit word cut short at its column's edge ("pauscha", "Stund", "Quadratm"): the one
// unit that the long unit words starting with it name (at least four letters, not itself a unit
// word), else nothing.
std::optional<std::string> unitOfClippedWord(const std::string& text);

// Whether a row's label (normalised) carries the lines of an earlier page over to this one
// ("Übertrag", "Übertrag von Seite 1", "Vortrag", "Carried forward", "Report").
bool carryOverLabel(const std::string& normalized);

// Whether a row's label (normalised) sums a part of the items, as at the foot of a page
// ("Zwischensumme", "Seitensumme", "Summe Seite 2", "Subtotal"), not the whole invoice.
bool partSumLabel(const std::string& normalized);

// Headings that name a party's role above its address block, to the side they name ("seller",
// "buyer", or "delivery" for the delivery address); normalised.
const std::map<std::string, std::string>& partyHeadings();

// The side a heading names: the whole text ("Rechnungsempfänger") or its first part before a
// slash ("Kundenname / Firma", "Customer name / company").
std::optional<std::string> headingSide(const std::string& text);

// Which part of an address a label names ("Name", "Anschrift", "PLZ", "Ort", "PLZ/Ort",
// "Land", "Ansprechpartner"): "name", "street", "postCode", "city", "postCodeCity",
// "country" or "contact".
std::optional<std::string> addressPart(const std::string& label);

// Whether a line names a street by a street word: the ending of a German or Dutch street name
// ("Lindenallee 9", "Kerkstraat 1", "Hauptstr. 5") or a whole word in English, French,
// Italian or Spanish ("456 Main St", "12 rue de la Paix", "Via Roma 3").
bool namesStreet(const std::string& line);

// Whether a line begins with the word of an address's second line rather than a street
// ("Suite 12", "Floor 3", "Bâtiment C", "Gebäude 4").
bool namesAddressUnit(const std::string& line);

// Whether a row's whole text is a page's number ("Seite 1 von 2", "Seite 2/3", "Blatt 2",
// "Page 1 of 2", "Pagina 2 van 3", "- 2 -"): furniture of the page, no part of what it shows.
bool isPageMark(const std::string& text);

// Whether a row's text names an allowance ("Rabatt 10 %", "Remise", "Korting", "Discount") or a
// charge ("Versand", "Frais de port", "Verzendkosten", "Shipping") rather than goods or a
// service: "allowance", "charge", or nothing. German compounds count by a word within them
// ("Sonderrabatt", "Versandkostenpauschale"); other languages' words stand alone.
std::optional<std::string> adjustmentKindOf(const std::string& text);

// The VAT rates of a country (ISO 3166 code, "DE"), the standard rate first, then the reduced
// ones, as plain percentages ("19", "5.5"); empty for a country not listed.
const std::vector<std::string>& vatRatesOf(const std::string& country);

}  // namespace quittel::recognition
