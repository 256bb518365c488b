// German texts of the official rules, the business term names, and the affected field of a
// Schematron finding.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "util/json.hpp"
#include "validation/business_terms.hpp"
#include "validation/rule_texts.hpp"
#include "validation/svrl.hpp"

using namespace quittel::validation;
namespace stdfs = std::filesystem;

namespace {

const stdfs::path kRulepack = stdfs::path(QUITTEL_SHARED_DIR) / "rulepack";

// The stylesheets the manifest names (every "sef" member anywhere in it).
void collectSefPaths(const quittel::Json& j, std::set<std::string>& out) {
  if (j.is_object()) {
    for (const auto& [key, value] : j.items()) {
      if (key == "sef" && value.is_string()) out.insert(value.get<std::string>());
      collectSefPaths(value, out);
    }
  } else if (j.is_array()) {
    for (const auto& v : j) collectSefPaths(v, out);
  }
}

// The constant text of a SEF expression (a plain string, or string-join(for-each(value-of("…")))
// as the ISO skeleton compiles it); nullopt for a computed value.
std::optional<std::string> constantText(const quittel::Json& n) {
  const std::string kind = n.value("N", "");
  const auto children = n.find("C");
  if (kind == "str") return n.value("val", "");
  if (children == n.end() || !children->is_array() || children->empty()) return std::nullopt;
  if (kind == "valueOf" || kind == "sequence" || kind == "data" || kind == "mergeAdj" || kind == "convert" ||
      (kind == "fn" && n.value("name", "") == "string-join") || kind == "forEach") {
    return constantText((*children)[0]);
  }
  return std::nullopt;
}

struct ReportedMessage {
  std::string id;  // empty when the stylesheet gives none
  std::string text;
};

// Every svrl:failed-assert and svrl:successful-report a compiled stylesheet can write, with the
// constant id attribute and the first text of its svrl:text.
void collectMessages(const quittel::Json& n, std::vector<ReportedMessage>& out) {
  if (n.is_array()) {
    for (const auto& c : n) collectMessages(c, out);
    return;
  }
  if (!n.is_object()) return;
  const std::string name = n.value("name", "");
  if (n.value("N", "") == "elem" && (name == "svrl:failed-assert" || name == "svrl:successful-report")) {
    ReportedMessage m;
    std::vector<const quittel::Json*> parts;
    for (const auto& c : n.at("C")) {
      if (c.value("N", "") == "sequence") {
        for (const auto& cc : c.at("C")) parts.push_back(&cc);
      } else {
        parts.push_back(&c);
      }
    }
    for (const quittel::Json* p : parts) {
      if (p->value("N", "") == "att" && p->value("name", "") == "id") {
        const auto id = constantText(p->at("C").at(0));
        EXPECT_TRUE(id) << "computed rule id";
        m.id = id.value_or("?");
      }
      // As the report parser reads it: white space collapsed (FeRD texts start with a line break).
      if (p->value("N", "") == "elem" && p->value("name", "") == "svrl:text") {
        m.text = collapseWhiteSpace(constantText(p->at("C").at(0)).value_or(""));
      }
    }
    out.push_back(std::move(m));
  }
  for (const auto& [key, value] : n.items()) {
    if (value.is_structured()) collectMessages(value, out);
  }
}

}  // namespace

// Every rule id the rule pack's stylesheets can report has a German text of its own or belongs
// to a family with a generic text; a FeRD message restating a business rule gets that rule's
// text. A new rule pack with new rules fails here until the table knows them.
TEST(RuleTexts, CoverEveryRuleOfThePacksStylesheets) {
  if (!stdfs::exists(kRulepack / "manifest.json")) GTEST_SKIP() << "rule pack not installed";
  std::ifstream manifestFile(kRulepack / "manifest.json");
  const quittel::Json manifest = quittel::Json::parse(manifestFile);
  std::set<std::string> sefs;
  collectSefPaths(manifest, sefs);
  ASSERT_GE(sefs.size(), 10u);

  std::set<std::string> missing, restatedMissing, ids;
  std::size_t messages = 0;
  for (const std::string& sef : sefs) {
    std::ifstream in(kRulepack / sef);
    ASSERT_TRUE(in) << sef;
    std::vector<ReportedMessage> found;
    collectMessages(quittel::Json::parse(in), found);
    EXPECT_FALSE(found.empty()) << sef;
    messages += found.size();
    for (const ReportedMessage& m : found) {
      ids.insert(m.id);
      if (m.id.empty() || isGenericRuleFamily(m.id)) {
        // A FeRD id with a business rule code in front of its text must get that rule's text.
        if (m.text.size() > 4 && m.text[0] == '[' && m.text.find("[BR-") == 0) {
          const std::string code = m.text.substr(1, m.text.find(']') - 1);
          if (!businessRuleText(code)) restatedMissing.insert(code + " (" + sef + ")");
        }
        const auto german = germanRuleText(m.id.empty() ? "SCHEMATRON" : m.id, m.text);
        EXPECT_TRUE(german && !german->message.empty()) << m.id << ": " << m.text;
        continue;
      }
      if (!businessRuleText(m.id)) missing.insert(m.id + " (" + sef + ")");
    }
  }
  std::ostringstream list;
  for (const auto& m : missing) list << m << '\n';
  EXPECT_TRUE(missing.empty()) << "rules without a German text:\n" << list.str();
  std::ostringstream restated;
  for (const auto& m : restatedMissing) restated << m << '\n';
  EXPECT_TRUE(restatedMissing.empty()) << "restated rules without a German text:\n" << restated.str();
  EXPECT_GT(messages, 5000u);
  EXPECT_GT(ids.size(), 2000u);
}

// The table's sentences are German, carry the rule's business term and name no English rule.
TEST(RuleTexts, TableEntriesAreGermanSentencesWithTheirField) {
  const auto ids = businessRuleIds();
  EXPECT_GT(ids.size(), 380u);
  for (const std::string& id : ids) {
    const auto t = businessRuleText(id);
    ASSERT_TRUE(t) << id;
    EXPECT_TRUE(t->message.ends_with(".")) << id;
    for (const char* english : {" shall ", " must ", " MUST ", "Invoice line", "VAT category"}) {
      EXPECT_EQ(t->message.find(english), std::string::npos) << id << ": " << t->message;
    }
    if (!t->field.empty()) {
      EXPECT_TRUE(businessTermName(t->field)) << id << " names " << t->field;
    }
  }
  EXPECT_EQ(businessRuleText("BR-CO-16")->field, "BT-115");
  EXPECT_NE(businessRuleText("BR-AE-02")->message.find("(BT-48)"), std::string::npos);
  EXPECT_NE(businessRuleText("BR-S-08")->message.find("je Steuersatz"), std::string::npos);
  EXPECT_EQ(businessRuleText("BR-Z-08")->message.find("je Steuersatz"), std::string::npos);
}

// FeRD 1.07.3 reports business rules under FX-SCH-A ids; syntax rules get a sentence naming
// their element; an unknown id of another family keeps the official text.
TEST(RuleTexts, GermanTextOfAReportedMessage) {
  struct Case {
    const char* id;
    const char* official;
    const char* expected;
  };
  const Case cases[] = {
      {"FX-SCH-A-000150", "[BR-CO-16]-Amount due for payment (BT-115) = …", nullptr},
      {"CII-SR-001", "[CII-SR-001] - SpecifiedTransactionID should not be present",
       "Das Element „Specified Transaction ID“ ist an dieser Stelle nicht vorgesehen."},
      {"CII-SR-009", "[CII-SR-009] - GuidelineSpecifiedDocumentContextParameter must exist exactly once",
       "Das Element „Guideline Specified Document Context Parameter“ muss genau einmal vorkommen."},
      {"UBL-CR-006", "[UBL-CR-006]-A UBL invoice should not include the IssueTime",
       "Das Element „Issue Time“ ist in einer E-Rechnung nach EN 16931 nicht vorgesehen."},
      {"UBL-SR-01", "[UBL-SR-01]-Contract identifier shall occur maximum once.",
       "Diese Angabe darf höchstens einmal vorkommen."},
      {"FX-SCH-A-000555", "Value of 'ram:TypeCode' is not allowed.", "Der Wert von „Type Code“ ist hier nicht zulässig."},
      {"FX-SCH-A-000061", "Element 'ram:BuyerTradeParty' must occur exactly 1 times.",
       "Das Element „Buyer Trade Party“ muss genau einmal vorkommen."},
      {"SCHEMATRON", "Attribute @schemeID' marked as not used in the given context.",
       "Das Attribut „schemeID“ ist an dieser Stelle nicht vorgesehen."},
      {"FX-SCH-A-000001", "Something new the program does not know",
       "Die Rechnung entspricht an dieser Stelle nicht den Regeln der Rechnungssyntax."},
  };
  for (const Case& c : cases) {
    const auto t = germanRuleText(c.id, c.official);
    ASSERT_TRUE(t) << c.id;
    if (c.expected == nullptr) {
      EXPECT_EQ(t->message, businessRuleText("BR-CO-16")->message);
      EXPECT_EQ(t->field, "BT-115");
    } else {
      EXPECT_EQ(t->message, c.expected) << c.id;
    }
  }
  EXPECT_FALSE(germanRuleText("KOSIT-NEW-1", "A new rule"));
}

namespace {

// Element and attribute names the rule pack's schemas declare.
struct SchemaNames {
  std::set<std::string> elements;
  std::set<std::string> attributes;
};

SchemaNames schemaNames() {
  SchemaNames names;
  static const std::regex declaration(R"re(<xsd?:(element|attribute)\b[^>]*?\b(?:name|ref)="(?:[A-Za-z]+:)?([A-Za-z0-9]+)")re");
  for (const auto& entry : stdfs::recursive_directory_iterator(kRulepack / "schemas")) {
    if (entry.path().extension() != ".xsd") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string xsd = text.str();
    for (std::sregex_iterator it(xsd.begin(), xsd.end(), declaration), end; it != end; ++it) {
      ((*it)[1] == "element" ? names.elements : names.attributes).insert((*it)[2].str());
    }
  }
  return names;
}

// The names a generic sentence calls an element or attribute ("Das Element „Invoice Period ›
// Start Time“" → InvoicePeriod, StartTime), each without its spaces; the attribute last.
std::vector<std::pair<std::string, bool>> namedNodes(const std::string& message) {
  static const std::regex named(R"(^Das (Element|Attribut) „([^“]+)“(?: an „([^“]+)“)?)");
  std::smatch m;
  std::vector<std::pair<std::string, bool>> out;
  if (!std::regex_search(message, m, named)) return out;
  const auto addPath = [&](const std::string& path) {
    std::size_t start = 0;
    while (true) {
      const std::size_t sep = path.find(" › ", start);
      std::string part = path.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
      std::erase(part, ' ');
      out.emplace_back(part, false);
      if (sep == std::string::npos) break;
      start = sep + std::string(" › ").size();
    }
  };
  if (m[1] == "Element") {
    addPath(m[2].str());
  } else {
    if (m[3].matched) addPath(m[3].str());
    out.emplace_back(m[2].str(), true);
  }
  return out;
}

}  // namespace

// No sentence the rule pack can produce calls something an element or attribute that the
// schemas do not declare under that name ("An Invoice", "A UBL invoice", "Only one …").
TEST(RuleTexts, GenericSentencesNameOnlyDeclaredNodes) {
  if (!stdfs::exists(kRulepack / "manifest.json")) GTEST_SKIP() << "rule pack not installed";
  std::ifstream manifestFile(kRulepack / "manifest.json");
  std::set<std::string> sefs;
  collectSefPaths(quittel::Json::parse(manifestFile), sefs);
  const SchemaNames names = schemaNames();
  ASSERT_GT(names.elements.size(), 1000u);
  std::set<std::string> wrong;
  std::size_t named = 0;
  for (const std::string& sef : sefs) {
    std::ifstream in(kRulepack / sef);
    std::vector<ReportedMessage> found;
    collectMessages(quittel::Json::parse(in), found);
    for (const ReportedMessage& m : found) {
      const auto german = germanRuleText(m.id.empty() ? "SCHEMATRON" : m.id, m.text, sef);
      if (!german) continue;
      const auto nodes = namedNodes(german->message);
      named += nodes.empty() ? 0 : 1;
      for (const auto& [name, isAttribute] : nodes) {
        if (!(isAttribute ? names.attributes : names.elements).count(name)) {
          wrong.insert(m.id + ": " + german->message + "  ←  " + m.text);
        }
      }
    }
  }
  std::ostringstream list;
  for (const auto& w : wrong) list << w << '\n';
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " sentences name no element:\n" << list.str();
  EXPECT_GT(named, 500u);
}

// The sentences the audit found misleading, and which stylesheet or official text picks them.
TEST(RuleTexts, CorrectedSentences) {
  struct Case {
    const char* id;
    const char* official;
    const char* stylesheet;
    const char* expected;  // the whole sentence, or a part of it when it starts with "…"
  };
  const Case cases[] = {
      {"BR-DE-18", "[BR-DE-18] Skonto Zeilen in … müssen …", "xrechnung-3.0.2/XRechnung-CII-validation.sef.json",
       "…mit einem Zeilenumbruch am Ende. Andere Zahlungsbedingungen, auch Verzugszinsen, werden ohne führendes „#“ "
       "geschrieben."},
      {"BR-DE-18", "[BR-DE-18] Skonto/Verzug Zeilen in … muessen … \"VERZUG\" …",
       "xrechnung-2.3.1/XRechnung-CII-validation.sef.json", "…Skonto oder Verzugszinsen"},
      {"BR-CL-06", "[BR-CL-06]-Value added tax point date code MUST be coded using a restriction of UNTDID 2005.",
       "en16931-1.3.16/EN16931-UBL-validation.sef.json", "…UNTDID 2005 stammen (3, 35 oder 432)."},
      {"BR-CL-06", "[BR-CL-06]-Value added tax point date code MUST be coded using a restriction of UNTDID 2475.",
       "en16931-1.3.16/EN16931-CII-validation.sef.json", "…UNTDID 2475 stammen (5, 29 oder 72)."},
      {"BR-AF-06", "[BR-AF-06]-… shall be 0 (zero) or greater than zero.", "en16931-1.3.16/EN16931-CII-validation.sef.json",
       "…(BT-96) größer als 0 sein."},
      {"BR-AF-06", "[BR-AF-06]-… shall be 0 (zero) or greater than zero.", "en16931-1.3.16/EN16931-UBL-validation.sef.json",
       "…(BT-96) nicht negativ sein."},
      {"BR-AG-07", "[BR-AG-07]-… shall be 0 (zero) or greater than zero.", "en16931-1.3.9/EN16931-CII-validation.sef.json",
       "…(BT-103) größer als 0 sein."},
      {"BR-AG-07", "[BR-AG-07]-… shall be 0 (zero) or greater than zero.", "en16931-1.3.16/EN16931-CII-validation.sef.json",
       "…(BT-103) nicht negativ sein."},
      {"UBL-SR-42", "[UBL-SR-42]-Party tax scheme shall occur maximum twice in accounting supplier party", "",
       "Für den Verkäufer dürfen höchstens zwei Steuerangaben gemacht werden: seine USt-IdNr. (BT-31) und seine "
       "Steuernummer (BT-32)."},
      {"UBL-SR-44", "[UBL-SR-44]-An Invoice may only have one unique PaymentID, …", "",
       "Der Verwendungszweck (BT-83) muss in allen Zahlungsanweisungen gleich sein."},
      {"CII-SR-452", "[CII-SR-452] - Only one SpecifiedTradePaymentTerms should be present", "",
       "Die Zahlungsbedingungen (BT-20) dürfen nur einmal angegeben sein; mehrere Absätze, z. B. Skonto-Zeilen, gehören "
       "in denselben Text."},
      {"PEPPOL-EN16931-R053", "Only one tax total with tax subtotals MUST be provided.", "", "…muss genau einmal"},
      {"PEPPOL-EN16931-R053", "No more than one tax total amount must be provided where currency id equals document currency code.",
       "", "…darf höchstens einmal"},
      {"PEPPOL-EN16931-R040", "Allowance/charge amount must equal base amount * percentage/100 …", "",
       "…auf Rechnungsebene wie an einer Position"},
      {"BR-FXEXT-E-08rev", "[BR-FXEXT-E-08rev] - …", "", "…je Befreiungsgrund (BT-120, BT-121)"},
      {"CII-DT-097", "[CII-DT-097] - Date time string with format attribute 102 shall be YYYYMMDD.", "", "…JJJJMMTT"},
      {"UBL-DT-01", "[UBL-DT-01]-Amounts shall be decimal up to two fraction digits", "",
       "Beträge dürfen höchstens zwei Nachkommastellen haben."},
      // Generic sentences: no subject that is no element; the business term instead.
      {"FX-SCH-A-000003", "An Invoice shall have the Invoice total amount without VAT (BT-109).", "",
       "Die Angabe „Gesamtbetrag ohne Umsatzsteuer (BT-109)“ muss angegeben sein."},
      {"CII-SR-459", "[CII-SR-459] - SellerTradeParty URIUniversalCommunication should exist maximum once", "",
       "Das Element „Seller Trade Party › URI Universal Communication“ darf höchstens einmal vorkommen."},
      {"CII-SR-455", "[CII-SR-455] - DefinedTradeContact of SellerTradeParty shall exist maximum once", "",
       "Das Element „Seller Trade Party › Defined Trade Contact“ darf höchstens einmal vorkommen."},
      {"CII-DT-001", "[CII-DT-001] - schemeName should not be present", "",
       "Das Attribut „schemeName“ ist an dieser Stelle nicht vorgesehen."},
      {"UBL-CR-028", "[UBL-CR-028]-A UBL invoice should not include the BillingReference Xpath", "",
       "Das Element „Billing Reference › X Path“ ist in einer E-Rechnung nach EN 16931 nicht vorgesehen."},
      // Subjects written as "@name", glued to the verb, named by their business term or in words.
      {"CII-SR-186", "[CII-SR-186] - @format should not be present", "",
       "Das Attribut „format“ ist an dieser Stelle nicht vorgesehen."},
      {"CII-SR-103", "[CII-SR-103] - InformationNoteshould not be present", "",
       "Das Element „Information Note“ ist an dieser Stelle nicht vorgesehen."},
      {"CII-SR-465", "[CII-SR-465] - Only one BT-41 element is allowed on an invoice.", "",
       "Die Angabe „Kontaktstelle des Verkäufers (BT-41)“ darf nur einmal vorkommen."},
      {"UBL-DT-14", "[UBL-DT-14]-Unit code list agency identifier attribute should not be present", "",
       "Das Attribut „unitCodeListAgencyID“ ist an dieser Stelle nicht vorgesehen."},
      {"UBL-DT-22", "[UBL-DT-22]-Language local identifier attribute should not be present", "",
       "Das Attribut „languageLocaleID“ ist an dieser Stelle nicht vorgesehen."},
      {"CII-DT-037", "[CII-DT-037] - TypeCode shall be 'VAT'", "", "Das Element „Type Code“ muss den Wert „VAT“ haben."},
  };
  for (const Case& c : cases) {
    const auto t = germanRuleText(c.id, c.official, c.stylesheet);
    ASSERT_TRUE(t) << c.id;
    const std::string expected = c.expected;
    if (expected.rfind("…", 0) == 0) {
      EXPECT_NE(t->message.find(expected.substr(std::string("…").size())), std::string::npos)
          << c.id << " " << c.stylesheet << ": " << t->message;
    } else {
      EXPECT_EQ(t->message, expected) << c.id;
    }
  }
  // A FeRD id restating a business rule gets the stylesheet's variant too.
  EXPECT_EQ(germanRuleText("FX-SCH-A-000999", "[BR-AF-05]-…", "factur-x-1.09.2/FACTUR-X_EXTENDED.sef.json")->message,
            germanRuleText("BR-AF-05", "", "en16931-1.3.16/EN16931-CII-validation.sef.json")->message);
}

// The line a location points into, in the notations of the three stylesheet generations.
TEST(BusinessTerms, LineNumberOfALocation) {
  const char* iso =
      "/*:CrossIndustryInvoice[namespace-uri()='urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100'][1]/"
      "*:SupplyChainTradeTransaction[namespace-uri()='urn:x'][1]/*:IncludedSupplyChainTradeLineItem[namespace-uri()='urn:"
      "x'][3]/*:SpecifiedLineTradeSettlement[namespace-uri()='urn:x'][1]";
  EXPECT_EQ(lineNumberOf(iso), 3);
  EXPECT_EQ(lineNumberOf("/Q{urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100}CrossIndustryInvoice[1]/"
                         "Q{urn:a/b}SupplyChainTradeTransaction[1]/Q{urn:a/b}IncludedSupplyChainTradeLineItem[12]/"
                         "Q{urn:a/b}SpecifiedTradeProduct[1]"),
            12);
  EXPECT_EQ(lineNumberOf("/Invoice/cac:InvoiceLine[2]/cac:Item[1]"), 2);
  EXPECT_EQ(lineNumberOf("/ubl:CreditNote[1]/cac:CreditNoteLine[4]"), 4);
  EXPECT_EQ(lineNumberOf("/rsm:CrossIndustryInvoice/rsm:SupplyChainTradeTransaction[1]/"
                         "ram:ApplicableHeaderTradeSettlement[1]"),
            std::nullopt);
  EXPECT_EQ(lineNumberOf(""), std::nullopt);
}

// The field in words: document terms by name, line terms with their position.
TEST(BusinessTerms, FieldLabel) {
  EXPECT_EQ(fieldLabel("BT-115"), "Zahlbetrag (BT-115)");
  EXPECT_EQ(fieldLabel("BT-131", "/Invoice/cac:InvoiceLine[3]/cbc:LineExtensionAmount[1]"),
            "Position 3 \xE2\x80\x93 Nettobetrag (BT-131)");
  EXPECT_EQ(fieldLabel("BT-131"), "Nettobetrag einer Position (BT-131)");
  EXPECT_EQ(fieldLabel("BG-25[1]/BT-129"), "Position 2 \xE2\x80\x93 Menge (BT-129)");
  EXPECT_EQ(fieldLabel("BG-25[0]"), "Position 1");
  EXPECT_EQ(fieldLabel("BT-10", "/Invoice/cac:InvoiceLine[3]"), "Käuferreferenz (BT-10)");
  EXPECT_EQ(fieldLabel("BT-999"), "");
  for (int i = 1; i <= 165; ++i) {
    if (i == 4) continue;  // EN 16931 has no BT-4
    EXPECT_TRUE(businessTermName("BT-" + std::to_string(i))) << i;
  }
  for (int i = 1; i <= 32; ++i) EXPECT_TRUE(businessTermName("BG-" + std::to_string(i))) << i;
}

// A Schematron finding reads German with its field; the official text stays beside it; the
// rule pack's own message for an id wins over the program's table.
TEST(RuleTexts, SvrlFindingsCarryGermanTextFieldAndOfficialText) {
  const std::string svrl = R"(<svrl:schematron-output xmlns:svrl="http://purl.oclc.org/dsdl/svrl">
  <svrl:failed-assert id="BR-CO-16" flag="fatal" location="/rsm:CrossIndustryInvoice/rsm:SupplyChainTradeTransaction[1]/ram:ApplicableHeaderTradeSettlement[1]">
    <svrl:text>[BR-CO-16]-Amount due for payment (BT-115) = Invoice total amount with VAT (BT-112) -Paid amount (BT-113) +Rounding amount (BT-114).</svrl:text>
  </svrl:failed-assert>
  <svrl:failed-assert id="BR-24" flag="fatal" location="/Invoice/cac:InvoiceLine[2]">
    <svrl:text>[BR-24]-Each Invoice line (BG-25) shall have an Invoice line net amount (BT-131).</svrl:text>
  </svrl:failed-assert>
  <svrl:failed-assert id="KOSIT-X" flag="warning"><svrl:text>Unknown rule</svrl:text></svrl:failed-assert>
</svrl:schematron-output>)";
  const auto r = parseSvrl(svrl, {{"BR-24", "Eigener Text des Regelpakets."}});
  ASSERT_EQ(r.findings.size(), 3u);
  const auto& co16 = r.findings[0];
  EXPECT_EQ(co16.message, businessRuleText("BR-CO-16")->message);
  EXPECT_EQ(co16.officialMessage.value_or(""),
            "[BR-CO-16]-Amount due for payment (BT-115) = Invoice total amount with VAT (BT-112) -Paid amount (BT-113) "
            "+Rounding amount (BT-114).");
  EXPECT_EQ(co16.field.value_or(""), "Zahlbetrag (BT-115)");
  EXPECT_EQ(r.findings[1].message, "Eigener Text des Regelpakets.");
  EXPECT_TRUE(r.findings[1].officialMessage);
  EXPECT_EQ(r.findings[1].field.value_or(""), "Position 2 \xE2\x80\x93 Nettobetrag (BT-131)");
  EXPECT_EQ(r.findings[2].message, "Unknown rule");
  EXPECT_FALSE(r.findings[2].officialMessage);
  EXPECT_FALSE(r.findings[2].field);
}
