/*
 * Checks that invoices, import payloads and findings survive the trip to JSON text and back, and
 * that malformed records are refused with the right error code. A seeded Generator builds random
 * invoices for the round trip, so optional parts occur in many combinations. Hand-written JSON
 * then fixes what random data cannot show: defaults for missing keys, exact output and rejected
 * input. The last test covers format ids, code names and id normalisation.
 */
#include "invoice/model.hpp"

#include <gtest/gtest.h>

#include <random>

#include "util/error.hpp"

using namespace quittel::invoice;
using quittel::CommandError;
using quittel::Json;

namespace {

// All methods draw from one random engine, so each value depends on the draws before it. Adding or
// reordering a draw changes every later invoice, though a given seed still repeats the same run.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // True in about one of oneIn calls. The argument must not be zero, as it is used as a divisor.
  bool coin(int oneIn = 2) { return rng_() % oneIn == 0; }

  std::string text() {
    // Quotes, backslash, line break and tab need escaping in JSON; the emoji and the Japanese text
    // take several bytes per character in UTF-8.
    static const char* const kPieces[] = {"Müller", "GmbH & Co. KG", "„Zitat“", "", " ", "\"q\"", "\\", "€ 12,50",
                                          "Zeile\nzwei", "\t", "😀", "日本", "<x/>", "0", "-1.5"};
    std::string out;
    // Joins zero to three pieces, so the text may be empty.
    int n = static_cast<int>(rng_() % 4);
    for (int i = 0; i < n; ++i) out += kPieces[rng_() % std::size(kPieces)];
    return out;
  }
  // A present value can still be the empty string, which has to stay distinct from an absent one
  // after the round trip.
  OptString opt() { return coin() ? OptString(text()) : std::nullopt; }

  // T has to be named by the caller, since only the type of make can be deduced. About half the
  // lists are empty; the others hold one to three entries.
  template <typename T, typename F>
  std::vector<T> list(F make) {
    std::vector<T> out;
    if (coin()) return out;
    int n = 1 + static_cast<int>(rng_() % 3);
    for (int i = 0; i < n; ++i) out.push_back(make());
    return out;
  }

  // Braces evaluate their elements from left to right, so the order of the draws is fixed here and
  // in the other braced records.
  Address address() { return {opt(), opt(), opt(), opt(), opt(), opt(), text()}; }
  Period period() { return {opt(), opt()}; }
  AllowanceCharge ac() { return {opt(), opt(), opt(), opt(), opt(), opt(), opt()}; }

  Party party() {
    Party p;
    p.name = text();
    p.tradingName = opt();
    p.identifiers = list<PartyIdentifier>([&] { return PartyIdentifier{text(), opt()}; });
    p.legalRegistrationId = opt();
    p.vatId = opt();
    p.taxNumber = opt();
    p.additionalLegalInfo = opt();
    if (coin()) p.electronicAddress = ElectronicAddress{text(), text()};
    p.address = address();
    if (coin()) p.contact = Contact{opt(), opt(), opt()};
    return p;
  }

  InvoiceLine line() {
    InvoiceLine l;
    l.id = text();
    l.note = opt();
    l.name = text();
    l.description = opt();
    l.sellerItemId = opt();
    l.quantity = text();
    l.unitCode = text();
    l.netPrice = text();
    l.grossPrice = opt();
    l.priceBaseQuantity = opt();
    l.vatCategory = text();
    l.vatRate = text();
    l.orderLineReference = opt();
    if (coin()) l.period = period();
    l.allowances = list<AllowanceCharge>([&] { return ac(); });
    l.charges = list<AllowanceCharge>([&] { return ac(); });
    l.statedNetAmount = opt();
    return l;
  }

  Invoice invoice() {
    Invoice inv;
    inv.typeCode = text();
    inv.number = text();
    inv.issueDate = text();
    inv.currency = text();
    inv.notes = list<InvoiceNote>([&] { return InvoiceNote{text(), opt()}; });
    inv.buyerReference = opt();
    inv.orderReference = opt();
    inv.sellerOrderReference = opt();
    inv.contractReference = opt();
    inv.projectReference = opt();
    inv.buyerAccountingReference = opt();
    inv.precedingInvoices = list<PrecedingInvoice>([&] { return PrecedingInvoice{text(), opt()}; });
    inv.attachments = list<Attachment>([&] { return Attachment{text(), opt(), opt(), opt(), opt(), opt()}; });
    inv.seller = party();
    inv.buyer = party();
    // The conditional needs the explicit std::optional type, because a Period or Address and
    // nullopt have no common type.
    if (coin()) inv.delivery = Delivery{opt(), coin() ? std::optional<Period>(period()) : std::nullopt, opt(),
                                        coin() ? std::optional<Address>(address()) : std::nullopt};
    if (coin()) {
      Payment p;
      p.meansCode = text();
      p.remittanceInfo = opt();
      p.creditTransfers = list<CreditTransfer>([&] { return CreditTransfer{text(), opt(), opt()}; });
      if (coin()) p.directDebit = DirectDebit{text(), text(), text()};
      inv.payment = p;
    }
    if (coin()) {
      inv.paymentTerms = PaymentTerms{opt(), opt(), list<CashDiscount>([&] {
                                        // Gives 0 to 89 days. The cast is required, since braces
                                        // do not allow the narrowing from the engine's unsigned
                                        // type.
                                        return CashDiscount{static_cast<std::int64_t>(rng_() % 90), text(), opt()};
                                      })};
    }
    inv.lines = list<InvoiceLine>([&] { return line(); });
    inv.allowances = list<AllowanceCharge>([&] { return ac(); });
    inv.charges = list<AllowanceCharge>([&] { return ac(); });
    inv.vatExemptions = list<VatExemption>([&] { return VatExemption{text(), opt(), opt()}; });
    inv.prepaidAmount = opt();
    inv.roundingAmount = opt();
    return inv;
  }

 private:
  std::mt19937 rng_;
};

}  // namespace

// write -> read -> write gives the same text, and reading gives the same record back.
TEST(InvoiceJson, RoundTripOfRandomInvoices) {
  Generator gen(7);
  for (int i = 0; i < 2000; ++i) {
    Invoice inv = gen.invoice();
    std::string first = toJson(inv).dump();
    // Reads from the dumped text and not from the Json object, so escaping and parsing are tested
    // too.
    Invoice back = invoiceFromJson(Json::parse(first));
    EXPECT_EQ(back, inv) << first;
    // Comparing text also catches a changed key order or an optional key that appears out of
    // nowhere, which record equality would miss.
    EXPECT_EQ(toJson(back).dump(), first);

    ImportPayload payload;
    // Wraps the same invoice in a hand-over record. The coin calls below also advance the
    // generator and so influence the next invoice.
    payload.request.invoice = inv;
    payload.request.format = "zugferd-en16931";
    payload.request.buyerType = gen.coin() ? "authority" : "consumer";
    payload.request.sellerIsSmallBusiness = gen.coin();
    if (gen.coin()) payload.request.customerNumber = "K-1";
    payload.source = "excel";
    std::string text = toJson(payload).dump();
    // The parser refuses a record without the right schema id, so this passes only if toJson
    // writes that id itself.
    EXPECT_EQ(parseImportPayload(text), payload);
    EXPECT_EQ(toJson(parseImportPayload(text)).dump(), text);
  }
}

// Absent optional keys stay absent, `lines` is always written, days is a JSON number.
TEST(InvoiceJson, KeysOfAMinimalInvoice) {
  Invoice inv;
  // The days are written as a bare 14, but the percentage as the string "2", like the other
  // decimal values of the model.
  inv.paymentTerms = PaymentTerms{std::nullopt, std::nullopt, {CashDiscount{14, "2", std::nullopt}}};
  EXPECT_EQ(toJson(inv).dump(),
            R"({"typeCode":"380","number":"","issueDate":"","currency":"EUR",)"
            R"("seller":{"name":"","address":{"countryCode":"DE"}},"buyer":{"name":"","address":{"countryCode":"DE"}},)"
            R"("paymentTerms":{"cashDiscounts":[{"days":14,"percent":"2"}]},"lines":[]})");
  Json withEmpty = Json::parse(R"({"typeCode":"380","notes":[],"lines":[],"buyerReference":""})");
  Invoice read = invoiceFromJson(withEmpty);
  EXPECT_TRUE(read.notes.empty());
  // An empty string is kept as a present value, whereas an empty `notes` array reads the same as a
  // missing one.
  EXPECT_EQ(read.buyerReference, std::optional<std::string>(""));
  EXPECT_TRUE(read.lines.empty());
}

// Type code and currency left out (or null) take their defaults "380" and "EUR"; given values
// are kept as they are.
TEST(InvoiceJson, MissingTypeCodeAndCurrencyTakeTheirDefaults) {
  for (const char* text : {R"({"lines":[]})", R"({"typeCode":null,"currency":null,"lines":[]})"}) {
    const Invoice read = invoiceFromJson(Json::parse(text));
    EXPECT_EQ(read.typeCode, "380") << text;
    EXPECT_EQ(read.currency, "EUR") << text;
  }
  const Invoice credit = invoiceFromJson(Json::parse(R"({"typeCode":"381","currency":"CHF"})"));
  EXPECT_EQ(credit.typeCode, "381");
  EXPECT_EQ(credit.currency, "CHF");
  // The same defaults must apply when the invoice is nested in an issue request.
  const IssueRequest request =
      issueRequestFromJson(Json::parse(R"({"format":"xrechnung-cii","invoice":{"number":"R-1","lines":[]}})"));
  EXPECT_EQ(request.invoice.typeCode, "380");
  EXPECT_EQ(request.invoice.currency, "EUR");
}

// Hand-over records: wrong schema or no invoice is "schema", no JSON is "json", wrong member types "schema".
TEST(ImportPayloadJson, RejectsBadInput) {
  // Turns the outcome into a code, or "ok" if nothing is thrown. Exceptions other than
  // CommandError pass through and fail the test.
  auto code = [](const std::string& text) {
    try {
      parseImportPayload(text);
    } catch (const CommandError& e) {
      return e.code();
    }
    return std::string("ok");
  };
  EXPECT_EQ(code(R"({"schema":"quittel-import/1","invoice":{"lines":[]},"format":"xrechnung-cii"})"), "ok");
  EXPECT_EQ(code(R"({"schema":"quittel-import/2","invoice":{}})"), "schema");
  EXPECT_EQ(code(R"({"invoice":{}})"), "schema");
  EXPECT_EQ(code(R"({"schema":"quittel-import/1"})"), "schema");
  EXPECT_EQ(code(R"({"schema":"quittel-import/1","invoice":[]})"), "schema");
  EXPECT_EQ(code(R"([1,2])"), "schema");
  EXPECT_EQ(code("{\"schema\":"), "json");
  EXPECT_EQ(code(""), "json");
  // Quantities are strings in this format, so a JSON number is refused.
  EXPECT_EQ(code(R"({"schema":"quittel-import/1","invoice":{"lines":[{"quantity":3}]}})"), "schema");
  EXPECT_EQ(code(R"({"schema":"quittel-import/1","invoice":{"lines":{}}})"), "schema");
  EXPECT_EQ(code(R"({"schema":"quittel-import/1","invoice":{"paymentTerms":{"cashDiscounts":[{"days":"14"}]}}})"),
            "schema");
  // The days must be a whole number: neither the string "14" above nor 1.5 is accepted.
  EXPECT_EQ(code(R"({"schema":"quittel-import/1","invoice":{"paymentTerms":{"cashDiscounts":[{"days":1.5}]}}})"),
            "schema");
  EXPECT_EQ(code(R"({"schema":"quittel-import/1","invoice":{},"sellerIsSmallBusiness":"yes"})"), "schema");
  // The text is well-formed JSON nested 100,000 levels deep. It must end in an ordinary error, not
  // exhaust the stack.
  EXPECT_EQ(code(std::string(100000, '[') + std::string(100000, ']')), "schema");
}

// Findings carry optional location and legal reference only when set.
TEST(FindingJson, RoundTrip) {
  Finding f{"USTG-14-4-2", Severity::Warning, {"BT-31", "BT-32"}, "Text „x“", std::nullopt, std::string("§ 14")};
  Json j = toJson(f);
  // The unset location leaves no key, while the legal reference that is set is written last.
  EXPECT_EQ(j.dump(), R"({"ruleId":"USTG-14-4-2","severity":"warning","fields":["BT-31","BT-32"],"message":"Text „x“","legalRef":"§ 14"})");
  EXPECT_EQ(findingFromJson(j), f);
  // A result built from findings alone must report itself as not ok.
  Result<int> failed = Result<int>::failure({f});
  EXPECT_EQ(toJson(std::vector<Finding>{f}).size(), 1u);
  EXPECT_FALSE(failed.ok);
}

// Format ids and their properties.
TEST(Formats, Properties) {
  EXPECT_TRUE(isUblFormat("xrechnung-ubl"));
  EXPECT_FALSE(isUblFormat("xrechnung-cii"));
  EXPECT_EQ(formatFamily("xrechnung-cii"), "xrechnung");
  // "zugferd-xrechnung" belongs to the zugferd family and still counts as an XRechnung format
  // below, so neither property can be derived from the other.
  EXPECT_EQ(formatFamily("zugferd-xrechnung"), "zugferd");
  EXPECT_TRUE(isXrechnungFormat("zugferd-xrechnung"));
  EXPECT_FALSE(isXrechnungFormat("zugferd-en16931"));
  EXPECT_TRUE(isHybridFormat("zugferd-extended"));
  EXPECT_FALSE(isKnownFormat("pdf"));
  EXPECT_EQ(typeCodeTitle("381"), "Rechnungskorrektur");
  EXPECT_EQ(vatCategoryName("AE"), "Steuerschuldnerschaft des Leistungsempfängers");
  // A category without a name is returned as its own code.
  EXPECT_EQ(vatCategoryName("X"), "X");
  // Inner and outer blanks are removed, including the no-break space, and letters become upper
  // case.
  EXPECT_EQ(normalizeId(" de 123\u00a0456 789\t"), "DE123456789");
}
