/*
 * Turns business term references into German labels for invoice fields, with the invoice line
 * where one applies. fieldLabel reduces a reference to its last term id, looks that id up in a
 * constant table and, for ids that isLineTerm accepts, adds a line number. The number comes from
 * the index in the reference or else from the XML path in the location, which lineNumberOf walks
 * step by step. It is a position counted from 1, not the line id written in the invoice. No state
 * is kept between calls, and an unknown id ends as nullopt or an empty label.
 */
#include "validation/business_terms.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace quittel::validation {

namespace {

// Both views point at string literals, which live as long as the program, so a name returned by
// businessTermName stays valid after the call. Only the id is a key: names repeat, as
// "Objektkennung" does for BT-18 and BT-128, which is why labels carry the id as well.
struct Term {
  std::string_view id;
  std::string_view name;
};

// Names follow the German edition of EN 16931-1 and the XRechnung specification, shortened
// where the official name only repeats its group ("Invoice line net amount" within a line is
// the "Nettobetrag").
constexpr std::array kTerms = std::to_array<Term>({
    {"BT-1", "Rechnungsnummer"},
    {"BT-2", "Rechnungsdatum"},
    {"BT-3", "Rechnungsart"},
    {"BT-5", "Rechnungswährung"},
    {"BT-6", "Umsatzsteuer-Buchungswährung"},
    {"BT-7", "Steuerfälligkeitsdatum"},
    {"BT-8", "Code für das Steuerfälligkeitsdatum"},
    {"BT-9", "Fälligkeitsdatum"},
    {"BT-10", "Käuferreferenz"},
    {"BT-11", "Projektreferenz"},
    {"BT-12", "Vertragsreferenz"},
    {"BT-13", "Bestellreferenz"},
    {"BT-14", "Auftragsreferenz"},
    {"BT-15", "Wareneingangsreferenz"},
    {"BT-16", "Versandanzeigenreferenz"},
    {"BT-17", "Ausschreibungs- oder Losreferenz"},
    {"BT-18", "Objektkennung"},
    {"BT-19", "Buchungsreferenz des Käufers"},
    {"BT-20", "Zahlungsbedingungen"},
    {"BT-21", "Betreff der Rechnungsanmerkung"},
    {"BT-22", "Rechnungsanmerkung"},
    {"BT-23", "Geschäftsprozesstyp"},
    {"BT-24", "Spezifikationskennung"},
    {"BT-25", "Nummer der vorausgegangenen Rechnung"},
    {"BT-26", "Datum der vorausgegangenen Rechnung"},
    {"BT-27", "Name des Verkäufers"},
    {"BT-28", "Handelsname des Verkäufers"},
    {"BT-29", "Kennung des Verkäufers"},
    {"BT-30", "Registernummer des Verkäufers"},
    {"BT-31", "USt-IdNr. des Verkäufers"},
    {"BT-32", "Steuernummer des Verkäufers"},
    {"BT-33", "Weitere rechtliche Angaben zum Verkäufer"},
    {"BT-34", "Elektronische Adresse des Verkäufers"},
    {"BT-35", "Anschriftszeile 1 des Verkäufers"},
    {"BT-36", "Anschriftszeile 2 des Verkäufers"},
    {"BT-37", "Ort des Verkäufers"},
    {"BT-38", "Postleitzahl des Verkäufers"},
    {"BT-39", "Region des Verkäufers"},
    {"BT-40", "Ländercode des Verkäufers"},
    {"BT-41", "Kontaktstelle des Verkäufers"},
    {"BT-42", "Telefonnummer des Verkäuferkontakts"},
    {"BT-43", "E-Mail-Adresse des Verkäuferkontakts"},
    {"BT-44", "Name des Käufers"},
    {"BT-45", "Handelsname des Käufers"},
    {"BT-46", "Kennung des Käufers"},
    {"BT-47", "Registernummer des Käufers"},
    {"BT-48", "USt-IdNr. des Käufers"},
    {"BT-49", "Elektronische Adresse des Käufers"},
    {"BT-50", "Anschriftszeile 1 des Käufers"},
    {"BT-51", "Anschriftszeile 2 des Käufers"},
    {"BT-52", "Ort des Käufers"},
    {"BT-53", "Postleitzahl des Käufers"},
    {"BT-54", "Region des Käufers"},
    {"BT-55", "Ländercode des Käufers"},
    {"BT-56", "Kontaktstelle des Käufers"},
    {"BT-57", "Telefonnummer des Käuferkontakts"},
    {"BT-58", "E-Mail-Adresse des Käuferkontakts"},
    {"BT-59", "Name des Zahlungsempfängers"},
    {"BT-60", "Kennung des Zahlungsempfängers"},
    {"BT-61", "Registernummer des Zahlungsempfängers"},
    {"BT-62", "Name des Steuervertreters"},
    {"BT-63", "USt-IdNr. des Steuervertreters"},
    {"BT-64", "Anschriftszeile 1 des Steuervertreters"},
    {"BT-65", "Anschriftszeile 2 des Steuervertreters"},
    {"BT-66", "Ort des Steuervertreters"},
    {"BT-67", "Postleitzahl des Steuervertreters"},
    {"BT-68", "Region des Steuervertreters"},
    {"BT-69", "Ländercode des Steuervertreters"},
    {"BT-70", "Name des Empfängers der Lieferung"},
    {"BT-71", "Kennung des Lieferorts"},
    {"BT-72", "Liefer- und Leistungsdatum"},
    {"BT-73", "Beginn des Rechnungszeitraums"},
    {"BT-74", "Ende des Rechnungszeitraums"},
    {"BT-75", "Anschriftszeile 1 der Lieferanschrift"},
    {"BT-76", "Anschriftszeile 2 der Lieferanschrift"},
    {"BT-77", "Ort der Lieferanschrift"},
    {"BT-78", "Postleitzahl der Lieferanschrift"},
    {"BT-79", "Region der Lieferanschrift"},
    {"BT-80", "Ländercode der Lieferanschrift"},
    {"BT-81", "Code der Zahlungsart"},
    {"BT-82", "Zahlungsart (Text)"},
    {"BT-83", "Verwendungszweck"},
    {"BT-84", "IBAN bzw. Kontokennung"},
    {"BT-85", "Kontoinhaber"},
    {"BT-86", "BIC"},
    {"BT-87", "Kartennummer"},
    {"BT-88", "Karteninhaber"},
    {"BT-89", "Mandatsreferenz"},
    {"BT-90", "Gläubiger-Identifikationsnummer"},
    {"BT-91", "IBAN des belasteten Kontos"},
    {"BT-92", "Betrag des Nachlasses"},
    {"BT-93", "Grundbetrag des Nachlasses"},
    {"BT-94", "Prozentsatz des Nachlasses"},
    {"BT-95", "Umsatzsteuerkategorie des Nachlasses"},
    {"BT-96", "Umsatzsteuersatz des Nachlasses"},
    {"BT-97", "Grund des Nachlasses"},
    {"BT-98", "Code für den Grund des Nachlasses"},
    {"BT-99", "Betrag des Zuschlags"},
    {"BT-100", "Grundbetrag des Zuschlags"},
    {"BT-101", "Prozentsatz des Zuschlags"},
    {"BT-102", "Umsatzsteuerkategorie des Zuschlags"},
    {"BT-103", "Umsatzsteuersatz des Zuschlags"},
    {"BT-104", "Grund des Zuschlags"},
    {"BT-105", "Code für den Grund des Zuschlags"},
    {"BT-106", "Summe der Nettobeträge aller Positionen"},
    {"BT-107", "Summe der Nachlässe"},
    {"BT-108", "Summe der Zuschläge"},
    {"BT-109", "Gesamtbetrag ohne Umsatzsteuer"},
    {"BT-110", "Umsatzsteuer gesamt"},
    {"BT-111", "Umsatzsteuer gesamt in Buchungswährung"},
    {"BT-112", "Gesamtbetrag einschließlich Umsatzsteuer"},
    {"BT-113", "Bereits gezahlter Betrag"},
    {"BT-114", "Rundungsbetrag"},
    {"BT-115", "Zahlbetrag"},
    {"BT-116", "Steuerbasisbetrag"},
    {"BT-117", "Steuerbetrag der Kategorie"},
    {"BT-118", "Umsatzsteuerkategorie"},
    {"BT-119", "Umsatzsteuersatz der Kategorie"},
    {"BT-120", "Befreiungsgrund"},
    {"BT-121", "Code für den Befreiungsgrund"},
    {"BT-122", "Kennung der Unterlage"},
    {"BT-123", "Beschreibung der Unterlage"},
    {"BT-124", "Adresse der externen Unterlage"},
    {"BT-125", "Angehängte Unterlage"},
    {"BT-126", "Positionsnummer"},
    {"BT-127", "Anmerkung"},
    {"BT-128", "Objektkennung"},
    {"BT-129", "Menge"},
    {"BT-130", "Mengeneinheit"},
    {"BT-131", "Nettobetrag"},
    {"BT-132", "Bestellposition"},
    {"BT-133", "Buchungsreferenz"},
    {"BT-134", "Beginn des Leistungszeitraums"},
    {"BT-135", "Ende des Leistungszeitraums"},
    {"BT-136", "Betrag des Nachlasses"},
    {"BT-137", "Grundbetrag des Nachlasses"},
    {"BT-138", "Prozentsatz des Nachlasses"},
    {"BT-139", "Grund des Nachlasses"},
    {"BT-140", "Code für den Grund des Nachlasses"},
    {"BT-141", "Betrag des Zuschlags"},
    {"BT-142", "Grundbetrag des Zuschlags"},
    {"BT-143", "Prozentsatz des Zuschlags"},
    {"BT-144", "Grund des Zuschlags"},
    {"BT-145", "Code für den Grund des Zuschlags"},
    {"BT-146", "Nettopreis"},
    {"BT-147", "Rabatt auf den Preis"},
    {"BT-148", "Bruttopreis"},
    {"BT-149", "Preisbasismenge"},
    {"BT-150", "Einheit der Preisbasismenge"},
    {"BT-151", "Umsatzsteuerkategorie"},
    {"BT-152", "Umsatzsteuersatz"},
    {"BT-153", "Bezeichnung"},
    {"BT-154", "Beschreibung"},
    {"BT-155", "Artikelnummer des Verkäufers"},
    {"BT-156", "Artikelnummer des Käufers"},
    {"BT-157", "Standardkennung des Artikels"},
    {"BT-158", "Klassifizierung des Artikels"},
    {"BT-159", "Herkunftsland des Artikels"},
    {"BT-160", "Name der Artikeleigenschaft"},
    {"BT-161", "Wert der Artikeleigenschaft"},
    {"BT-162", "Anschriftszeile 3 des Verkäufers"},
    {"BT-163", "Anschriftszeile 3 des Käufers"},
    {"BT-164", "Anschriftszeile 3 des Steuervertreters"},
    {"BT-165", "Anschriftszeile 3 der Lieferanschrift"},
    {"BG-1", "Rechnungsanmerkung"},
    {"BG-2", "Prozesssteuerung"},
    {"BG-3", "Vorausgegangene Rechnung"},
    {"BG-4", "Verkäufer"},
    {"BG-5", "Anschrift des Verkäufers"},
    {"BG-6", "Kontakt des Verkäufers"},
    {"BG-7", "Käufer"},
    {"BG-8", "Anschrift des Käufers"},
    {"BG-9", "Kontakt des Käufers"},
    {"BG-10", "Zahlungsempfänger"},
    {"BG-11", "Steuervertreter des Verkäufers"},
    {"BG-12", "Anschrift des Steuervertreters"},
    {"BG-13", "Lieferinformationen"},
    {"BG-14", "Rechnungszeitraum"},
    {"BG-15", "Lieferanschrift"},
    {"BG-16", "Zahlungsanweisungen"},
    {"BG-17", "Überweisung"},
    {"BG-18", "Zahlungskarte"},
    {"BG-19", "Lastschrift"},
    {"BG-20", "Nachlass auf Rechnungsebene"},
    {"BG-21", "Zuschlag auf Rechnungsebene"},
    {"BG-22", "Gesamtbeträge der Rechnung"},
    {"BG-23", "Umsatzsteueraufschlüsselung"},
    {"BG-24", "Rechnungsbegründende Unterlage"},
    {"BG-25", "Rechnungsposition"},
    {"BG-26", "Leistungszeitraum"},
    {"BG-27", "Nachlass"},
    {"BG-28", "Zuschlag"},
    {"BG-29", "Preisangaben"},
    {"BG-30", "Umsatzsteuerangaben"},
    {"BG-31", "Artikelangaben"},
    {"BG-32", "Artikeleigenschaft"},
});

// Reads the number that makes up the whole rest of the text after the prefix: "BT-129" with "BT-"
// gives 129. The result is nullopt when the prefix differs, no number follows, it does not fit an
// int or something is left over.
std::optional<int> numberAfter(std::string_view text, std::string_view prefix) {
  // substr clamps its count, so a text shorter than the prefix just compares unequal.
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  int n = 0;
  const char* first = text.data() + prefix.size();
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, n);
  // from_chars stops without an error at the first character that does not belong to the number.
  // Only the comparison with last keeps "BT-12a" from passing as 12.
  if (ec != std::errc() || end != last) return std::nullopt;
  return n;
}

// The last "[n]" predicate of one location step (the position among its siblings; FeRD's
// "[namespace-uri()='…'][n]" carries a namespace test first).
std::optional<int> lastIndexOf(std::string_view step) {
  std::optional<int> found;
  std::size_t pos = 0;
  // Each round takes one bracket pair and goes on after its close. In
  // "*:X[namespace-uri()='…'][2]" the first pair is no number and leaves found alone, the second
  // sets it to 2.
  while ((pos = step.find('[', pos)) != std::string_view::npos) {
    const std::size_t close = step.find(']', pos);
    if (close == std::string_view::npos) break;
    int n = 0;
    const auto [end, ec] = std::from_chars(step.data() + pos + 1, step.data() + close, n);
    // The digits must fill the brackets completely; a predicate that merely starts with a number
    // is no position.
    if (ec == std::errc() && end == step.data() + close) found = n;
    pos = close + 1;
  }
  return found;
}

// The local name of a location step: "ram:X[1]", "Q{ns}X[1]", "*:X[namespace-uri()='…'][1]".
std::string_view localNameOf(std::string_view step) {
  // Predicates go first because they may hold colons and braces of their own, which the searches
  // from the right below would find instead. Without a bracket, find returns npos and the whole
  // step stays.
  step = step.substr(0, step.find('['));
  if (const std::size_t brace = step.rfind('}'); brace != std::string_view::npos) step.remove_prefix(brace + 1);
  if (const std::size_t colon = step.rfind(':'); colon != std::string_view::npos) step.remove_prefix(colon + 1);
  return step;
}

}  // namespace

// Compares whole ids, case included, in a linear scan of the table. An id without a row, such as
// "BT-4" or "bt-1", gives nullopt.
std::optional<std::string_view> businessTermName(std::string_view id) {
  for (const Term& t : kTerms) {
    if (t.id == id) return t.name;
  }
  return std::nullopt;
}

// Tells whether a term belongs to a single invoice line rather than to the whole invoice. The
// ranges mirror the table: line terms run from BT-126 to BT-161 and from BG-25 to BG-32. BT-162 to
// BT-165 are address lines again and stay outside. A new line term beyond these ranges needs a
// change here too, or fieldLabel leaves out its position.
bool isLineTerm(std::string_view id) {
  if (const auto bt = numberAfter(id, "BT-")) return *bt >= 126 && *bt <= 161;
  if (const auto bg = numberAfter(id, "BG-")) return *bg >= 25 && *bg <= 32;
  return false;
}

// Finds the invoice line that an XML path runs through:
// "/Invoice[1]/cac:InvoiceLine[3]/cac:Item[1]" gives 3. nullopt when no step is a line element, as
// with an empty location.
std::optional<int> lineNumberOf(std::string_view location) {
  std::optional<int> line;
  std::size_t start = 0;
  while (start < location.size()) {
    // Steps are separated by "/" outside brackets and braces (namespace URIs hold slashes).
    std::size_t end = start;
    int depth = 0;
    while (end < location.size()) {
      const char c = location[end];
      if (c == '[' || c == '{') ++depth;
      // The depth check ignores a stray closing bracket; a negative depth would keep the following
      // slashes from separating steps.
      if ((c == ']' || c == '}') && depth > 0) --depth;
      if (c == '/' && depth == 0) break;
      ++end;
    }
    const std::string_view step = location.substr(start, end - start);
    const std::string_view name = localNameOf(step);
    // The first name is the line element of the CII syntax, the other two those of UBL invoices
    // and credit notes. They are compared without prefix or namespace, so each notation that
    // localNameOf understands works.
    if (name == "IncludedSupplyChainTradeLineItem" || name == "InvoiceLine" || name == "CreditNoteLine") {
      // A line step without a position counts as the first line. Should several steps match, the
      // last one wins.
      line = lastIndexOf(step).value_or(1);
    }
    // Skips the slash. After the last step, start lies beyond the size and ends the loop; a
    // leading slash only yields an empty step that matches nothing.
    start = end + 1;
  }
  return line;
}

// Builds the label in three stages: take term and line from the reference, look up the name, then
// choose the wording. "BG-25[2]/BT-129" gives "Position 3 – Menge (BT-129)", "BG-25[2]" gives
// "Position 3", and a plain "BT-129" with no line in the location gives "Menge einer Position
// (BT-129)".
std::string fieldLabel(std::string_view reference, std::string_view location) {
  std::optional<int> line;
  std::string_view term = reference;
  // Pre-check references: "BG-25[2]/BT-129" (line index from 0) or "BG-25[2]".
  if (reference.substr(0, 6) == "BG-25[") {
    const std::size_t close = reference.find(']');
    int index = 0;
    if (close != std::string_view::npos) {
      const auto [end, ec] = std::from_chars(reference.data() + 6, reference.data() + close, index);
      if (ec == std::errc() && end == reference.data() + close) line = index + 1;
    }
    const std::size_t slash = reference.rfind('/');
    // Without a slash the reference names the line itself; otherwise the part after the last slash
    // is the field.
    term = slash == std::string_view::npos ? std::string_view("BG-25") : reference.substr(slash + 1);
  } else if (const std::size_t slash = reference.rfind('/'); slash != std::string_view::npos) {
    // Other group paths are cut in the same way: "BG-4/BT-27" is looked up as "BT-27".
    term = reference.substr(slash + 1);
  }
  const auto name = businessTermName(term);
  // An empty string tells the caller that there is no label for this reference.
  if (!name) return {};
  const std::string labelled = std::string(*name) + " (" + std::string(term) + ")";
  // Terms of the whole invoice stop here, so a line found in the reference is not shown for them.
  if (!isLineTerm(term)) return labelled;
  // The index from the reference takes precedence; the path is searched only when there was none.
  if (!line) line = lineNumberOf(location);
  // For the line group itself the position says everything, so name and id appear only when the
  // number is missing.
  if (term == "BG-25") return line ? "Position " + std::to_string(*line) : std::string("Rechnungsposition (BG-25)");
  if (!line) return std::string(*name) + " einer Position (" + std::string(term) + ")";
  // The escaped bytes are an en dash in UTF-8. The space after \x93 also ends the escape, which
  // would otherwise take in any hex digits that follow.
  return "Position " + std::to_string(*line) + " \xE2\x80\x93 " + labelled;
}

}  // namespace quittel::validation
