/*
 * Builds invoice fixtures and validates generated XML against XSD schemas with libxml2. Two
 * hand-filled invoices, one small and one full, are the base; the tax cases and the named variants
 * copy one of them and change only the fields that matter for their shape. For validation, the
 * format name selects a schema file, which is parsed on first use and kept in a process-wide cache
 * guarded by a mutex, while the document and the validation context live for one call. Callers get
 * the problems back as strings and need no libxml2 types.
 */
#include "tests/xml/test_support.hpp"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace quittel::xml::testing {

using namespace invoice;

Invoice smallInvoice() {
  Invoice inv;
  inv.number = "RE-2025-0001";
  inv.issueDate = "2025-03-31";
  inv.seller.name = "Muster & Söhne GmbH";
  inv.seller.vatId = "DE123456789";
  // The fields are positional: street, two optional extra lines, city, postal code, optional
  // region, country code.
  inv.seller.address = Address{"Hauptstraße 1", std::nullopt, std::nullopt, "Berlin", "10115", std::nullopt, "DE"};
  // The seller gets no electronic address here, so the CII writer has to fall back to this contact
  // e-mail for it.
  inv.seller.contact = Contact{"Erika Muster", "+49 30 123456", "rechnung@muster.example"};
  inv.buyer.name = "Kunde AG";
  inv.buyer.address = Address{"Marktplatz 5", std::nullopt, std::nullopt, "München", "80331", std::nullopt, "DE"};
  inv.buyer.electronicAddress = ElectronicAddress{"einkauf@kunde.example", "EM"};
  inv.buyerReference = "04011000-12345-34";
  InvoiceLine line;
  line.id = "1";
  line.name = "Beratung";
  line.quantity = "2";
  line.unitCode = "HUR";
  // Amounts are decimal text with a point; a comma, as in "10,50", makes the calculation fail with
  // CALC-NUMBER. This line nets 2 x 95.5 = 191.
  line.netPrice = "95.5";
  line.vatCategory = "S";
  line.vatRate = "19";
  inv.lines.push_back(line);
  inv.payment = Payment{"58", std::nullopt, {CreditTransfer{"DE02120300000000202051", "Muster & Söhne GmbH", "BYLADEM1001"}}, std::nullopt};
  inv.paymentTerms = PaymentTerms{"Zahlbar innerhalb von 14 Tagen ohne Abzug.", "2025-04-14", {}};
  return inv;
}

Invoice fullInvoice() {
  Invoice inv;
  inv.typeCode = "380";
  inv.number = "RE-2025-0815";
  inv.issueDate = "2025-03-31";
  inv.currency = "EUR";
  inv.notes = {InvoiceNote{"Vielen Dank für Ihren Auftrag.", std::nullopt}, InvoiceNote{"Lieferung frei Haus", "AAI"}};
  inv.buyerReference = "04011000-12345-34";
  inv.orderReference = "PO-4711";
  inv.sellerOrderReference = "AB-2025-17";
  inv.contractReference = "V-2024-03";
  inv.projectReference = "PRJ-99";
  inv.buyerAccountingReference = "KST-4400";
  inv.precedingInvoices = {PrecedingInvoice{"RE-2025-0700", "2025-02-28"}};

  Party& s = inv.seller;
  s.name = "Muster & Söhne GmbH";
  s.tradingName = "Muster Werkstatt";
  // One identifier without a scheme and one with a scheme, so that both forms reach the writers.
  s.identifiers = {PartyIdentifier{"LN-4711", std::nullopt}, PartyIdentifier{"4000001123452", "0088"}};
  s.legalRegistrationId = "HRB 12345";
  // The spaces are deliberate input: the CII test expects DE123456789 in the output. The IBAN of
  // the credit transfer below is spaced for the same purpose.
  s.vatId = "DE 123 456 789";
  s.taxNumber = "30/123/45678";
  s.additionalLegalInfo = "Amtsgericht Berlin-Charlottenburg";
  s.address = Address{"Hauptstraße 1", "Hinterhaus", "3. Etage", "Berlin", "10115", "Berlin", "DE"};
  s.contact = Contact{"Erika Muster", "+49 30 123456", "rechnung@muster.example"};

  Party& b = inv.buyer;
  b.name = "Kunde AG";
  b.identifiers = {PartyIdentifier{"K-10001", std::nullopt}};
  b.legalRegistrationId = "HRB 999";
  b.vatId = "ATU12345678";
  b.electronicAddress = ElectronicAddress{"einkauf@kunde.example", "EM"};
  b.address = Address{"Marktplatz 5", std::nullopt, std::nullopt, "Wien", "1010", std::nullopt, "AT"};
  b.contact = Contact{"Hans Käufer", std::nullopt, std::nullopt};

  inv.delivery = Delivery{"2025-03-20", Period{"2025-03-01", "2025-03-20"}, "Kunde AG Lager",
                          Address{"Lagerweg 2", std::nullopt, std::nullopt, "Wien", "1020", std::nullopt, "AT"}};
  inv.payment = Payment{"58", "RE-2025-0815", {CreditTransfer{"DE02 1203 0000 0000 2020 51", "Muster & Söhne GmbH", "BYLADEM1001"}}, std::nullopt};
  // A cash discount is days, percent and optional base amount; this one becomes
  // #SKONTO#TAGE=14#PROZENT=2.00#BASISBETRAG=100.00# in the formats that write discounts as text.
  inv.paymentTerms = PaymentTerms{"Zahlbar innerhalb von 30 Tagen.", "2025-04-30", {CashDiscount{14, "2", "100"}}};

  InvoiceLine l1;
  l1.id = "1";
  l1.note = "Montage vor Ort";
  l1.name = "Schrank \"Nordic\"";
  l1.description = "Eiche, 2 Türen";
  l1.sellerItemId = "ART-100";
  l1.quantity = "3";
  l1.unitCode = "C62";
  l1.netPrice = "450";
  l1.grossPrice = "500";
  // Prices apply per 10 units, so 3 units at 450 come to 3 x 450 / 10 = 135 before the line's
  // allowance and charge. The gross-to-net discount is 500 - 450 = 50.
  l1.priceBaseQuantity = "10";
  l1.vatCategory = "S";
  l1.vatRate = "19";
  l1.orderLineReference = "10";
  l1.period = Period{"2025-03-01", "2025-03-15"};
  // The order is amount, base amount, percent, reason, reason code, VAT category, VAT rate. Here
  // only the percentage is given, while the charge below gives a fixed amount. Category and rate
  // stay unset because the line carries its own.
  l1.allowances = {AllowanceCharge{std::nullopt, std::nullopt, "5", "Mengenrabatt", "95", std::nullopt, std::nullopt}};
  l1.charges = {AllowanceCharge{"2.5", std::nullopt, std::nullopt, "Verpackung", "ABL", std::nullopt, std::nullopt}};
  InvoiceLine l2;
  l2.id = "2";
  l2.name = "Fachbuch";
  l2.quantity = "2";
  l2.unitCode = "C62";
  l2.netPrice = "24.95";
  l2.vatCategory = "S";
  l2.vatRate = "7";
  inv.lines = {l1, l2};

  inv.allowances = {AllowanceCharge{std::nullopt, std::nullopt, "3", "Treuerabatt", "95", "S", "19"}};
  inv.charges = {AllowanceCharge{"10", std::nullopt, std::nullopt, "Fracht", "FC", "S", "19"}};
  inv.prepaidAmount = "50";
  return inv;
}

namespace {

struct TaxCase {
  std::string category;
  std::string exemptionText;
  std::string exemptionCode;
};

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. "standard" has no entry and must be handled before the lookup.
const std::map<std::string, TaxCase>& taxCases() {
  static const std::map<std::string, TaxCase> cases = {
      {"smallBusiness", {"E", "Kein Ausweis von Umsatzsteuer, da Kleinunternehmer gemäß § 19 UStG", ""}},
      {"reverseCharge", {"AE", "Steuerschuldnerschaft des Leistungsempfängers", "VATEX-EU-AE"}},
      {"intraCommunitySupply", {"K", "Innergemeinschaftliche Lieferung", "VATEX-EU-IC"}},
      {"export", {"G", "Ausfuhrlieferung", "VATEX-EU-G"}},
      {"exempt", {"E", "Steuerfrei nach § 4 Nr. 14 UStG", ""}},
      {"notSubject", {"O", "Nicht steuerbar", "VATEX-EU-O"}},
  };
  return cases;
}

}  // namespace

// An unknown name throws std::out_of_range from at(), so a misspelt case fails at once instead of
// testing the standard invoice.
Invoice taxCaseInvoice(const std::string& taxCase) {
  Invoice inv = fullInvoice();
  if (taxCase == "standard") return inv;
  const auto& tc = taxCases().at(taxCase);
  // Both lines are overwritten, the 19 % and the 7 % one, so the whole invoice falls into one
  // category at rate 0. The category O test relies on this when it expects exactly one rate in the
  // XML, that of the breakdown.
  for (auto& line : inv.lines) {
    line.vatCategory = tc.category;
    line.vatRate = "0";
  }
  // The list holds pointers so that the loop changes the invoice's own allowances and charges, not
  // copies.
  for (auto* list : {&inv.allowances, &inv.charges}) {
    for (auto& ac : *list) {
      ac.vatCategory = tc.category;
      ac.vatRate = "0";
    }
  }
  VatExemption exemption{tc.category, tc.exemptionText, std::nullopt};
  // The code stays unset, rather than set to an empty string, when the case has none.
  if (!tc.exemptionCode.empty()) exemption.code = tc.exemptionCode;
  inv.vatExemptions = {exemption};
  return inv;
}

// The first item of each pair is a label that the tests print on failure. Changing a shape here
// can change expected schema results, because the writer test expects particular errors for some
// of them.
std::vector<std::pair<std::string, Invoice>> variedInvoices() {
  std::vector<std::pair<std::string, Invoice>> out;
  for (const char* tc : {"standard", "smallBusiness", "reverseCharge", "intraCommunitySupply", "export", "exempt", "notSubject"}) {
    out.emplace_back(std::string("taxCase-") + tc, taxCaseInvoice(tc));
  }
  out.emplace_back("small", smallInvoice());

  Invoice credit = fullInvoice();
  credit.typeCode = "381";
  credit.number = "GS-2025-0003";
  // Two references, the second without a date. CII D16B accepts only one, so the writer test
  // expects exactly one schema error for this invoice in the two formats that use that schema.
  credit.precedingInvoices = {PrecedingInvoice{"RE-2025-0815", "2025-03-31"}, PrecedingInvoice{"RE-2025-0816", std::nullopt}};
  out.emplace_back("creditNote", credit);

  Invoice correction = smallInvoice();
  // Unlike 381, type code 384 stays an Invoice in UBL and is checked against the Invoice schema.
  correction.typeCode = "384";
  correction.precedingInvoices = {PrecedingInvoice{"RE-2025-0001", "2025-03-01"}};
  out.emplace_back("correction", correction);

  Invoice attachments = smallInvoice();
  // One attachment carries embedded content with MIME type and file name, the other only a link.
  attachments.attachments = {
      Attachment{"Anlage-1", "Stundenzettel März", std::nullopt, "JVBERi0xLjQKJcOkw7zDtsOfCg==", "application/pdf", "stunden.pdf"},
      Attachment{"Anlage-2", "Leistungsnachweis", "https://example.com/nachweis.pdf", std::nullopt, std::nullopt, std::nullopt}};
  out.emplace_back("attachments", attachments);

  Invoice debit = fullInvoice();
  debit.payment = Payment{"59", "RE-2025-0815", {CreditTransfer{"DE02120300000000202051", std::nullopt, std::nullopt}},
                          DirectDebit{"MANDAT-2024-17", "DE98ZZZ09999999999", "DE75 5121 0800 1245 1261 99"}};
  // Two discounts, one without a base amount. Factur-X EXTENDED takes one discount term, so one
  // schema error is expected there.
  debit.paymentTerms = PaymentTerms{std::nullopt, "2025-04-10", {CashDiscount{10, "3", std::nullopt}, CashDiscount{20, "1.5", "150.5"}}};
  out.emplace_back("directDebit", debit);

  Invoice noAccount = smallInvoice();
  // No credit transfer and no direct debit: the payment consists of the means code alone.
  noAccount.payment = Payment{"10", std::nullopt, {}, std::nullopt};
  noAccount.orderReference.reset();
  // With a seller order reference but no buyer order reference, the UBL writer has to fill in "NA"
  // as the order id.
  noAccount.sellerOrderReference = "AB-1";
  noAccount.roundingAmount = "0.01";
  noAccount.lines[0].priceBaseQuantity = "1.00";
  noAccount.lines[0].netPrice = "19.00";
  noAccount.lines[0].vatRate = "19.00";
  out.emplace_back("cashNoAccount", noAccount);

  Invoice mixed = fullInvoice();
  // A copy of the 7 % line, taken by value, so the later push_back cannot invalidate it. Index 1
  // still names the same line for the next copy because new lines go to the end.
  InvoiceLine zero = mixed.lines[1];
  zero.id = "3";
  zero.name = "Porto";
  zero.vatCategory = "Z";
  zero.vatRate = "0";
  mixed.lines.push_back(zero);
  InvoiceLine exempt = mixed.lines[1];
  exempt.id = "4";
  exempt.name = "Versicherung";
  exempt.vatCategory = "E";
  exempt.vatRate = "0";
  mixed.lines.push_back(exempt);
  // Categories Z and E both have rate 0, but only E gets an exemption reason. The lines now span S
  // at 19, S at 7, Z at 0 and E at 0, so grouping by rate alone would merge two of them.
  mixed.vatExemptions = {VatExemption{"E", "Steuerfrei nach § 4 Nr. 10 UStG", std::nullopt}};
  mixed.allowances.push_back(AllowanceCharge{"4.99", std::nullopt, std::nullopt, "Rabatt ermäßigt", "95", "S", "7"});
  mixed.charges.push_back(AllowanceCharge{std::nullopt, "100", "2", "Zuschlag", "ZZZ", "S", "7"});
  out.emplace_back("mixedCategories", mixed);
  return out;
}

// Any name other than the two ZUGFeRD profiles handled first gets the XRechnung identifiers,
// including "zugferd-xrechnung" and misspelt names.
FormatSpec specFor(const std::string& format) {
  const std::string xrechnung = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
  const std::string peppol = "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0";
  if (format == "zugferd-en16931") return FormatSpec{format, "urn:cen.eu:en16931:2017", std::nullopt};
  if (format == "zugferd-extended") {
    return FormatSpec{format, "urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended", std::nullopt};
  }
  return FormatSpec{format, xrechnung, peppol};
}

// Binary mode keeps line endings as stored, which the byte-for-byte golden file comparison needs.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string corpusPath(const std::string& name) { return std::string(QUITTEL_SHARED_DIR) + "/corpus/einvoices/" + name; }

namespace {

// Owns one parsed schema and frees it when the cache is destroyed at program exit.
struct SchemaHolder {
  xmlSchemaPtr schema = nullptr;
  ~SchemaHolder() {
    if (schema) xmlSchemaFree(schema);
  }
};

// libxml2 calls this once per reported problem; ctx is the vector that schemaErrors registered, so
// it must outlive the validation.
void collectError(void* ctx, xmlErrorPtr error) {
  auto* errors = static_cast<std::vector<std::string>*>(ctx);
  if (error && error->message) errors->push_back("line " + std::to_string(error->line) + ": " + error->message);
}

// The cache keeps ownership, so callers must not free the result. The lock is held while parsing,
// so concurrent callers of the same schema wait instead of parsing it twice.
xmlSchemaPtr loadSchema(const std::string& relative) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<SchemaHolder>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto& holder = cache[relative];
  if (!holder) {
    holder = std::make_unique<SchemaHolder>();
    std::string path = std::string(QUITTEL_SHARED_DIR) + "/rulepack/" + relative;
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path.c_str());
    holder->schema = xmlSchemaParse(parser);
    // Freed before the result is checked, so the parser context is released on the failing path
    // too.
    xmlSchemaFreeParserCtxt(parser);
    if (!holder->schema) throw std::runtime_error("schema does not load: " + path);
  }
  return holder->schema;
}

}  // namespace

std::vector<std::string> schemaErrors(const std::string& format, const std::string& xml) {
  std::string schema;
  if (format == "xrechnung-cii" || format == "zugferd-xrechnung") {
    schema = "schemas/uncefact-cii-d16b/xsd/CrossIndustryInvoice_100pD16B.xsd";
  } else if (format == "zugferd-en16931") {
    schema = "schemas/factur-x-1.07.3/en16931/xsd/Factur-X_1.07.3_EN16931.xsd";
  } else if (format == "zugferd-extended") {
    schema = "schemas/factur-x-1.07.3/extended/xsd/Factur-X_1.07.3_EXTENDED.xsd";
  } else if (xml.find("<CreditNote ") != std::string::npos) {
    schema = "schemas/oasis-ubl-2.1/xsd/maindoc/UBL-CreditNote-2.1.xsd";
  } else {
    schema = "schemas/oasis-ubl-2.1/xsd/maindoc/UBL-Invoice-2.1.xsd";
  }
  std::vector<std::string> errors;
  // XML_PARSE_NONET forbids network access while parsing; "invoice.xml" is only a name for
  // messages, no file is read.
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "invoice.xml", nullptr, XML_PARSE_NONET);
  if (!doc) return {"not well-formed"};
  xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(loadSchema(schema));
  xmlSchemaSetValidStructuredErrors(valid, collectError, &errors);
  int rc = xmlSchemaValidateDoc(valid, doc);
  xmlSchemaFreeValidCtxt(valid);
  xmlFreeDoc(doc);
  // A failure that reported no message still yields an entry, so an empty result means that
  // validation returned 0.
  if (rc != 0 && errors.empty()) errors.push_back("validation failed with code " + std::to_string(rc));
  return errors;
}

}  // namespace quittel::xml::testing
