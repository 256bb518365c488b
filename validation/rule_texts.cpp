/*
 * Turns the id and official text of a validation rule into a German sentence and the business term
 * it concerns. germanRuleText asks the handwritten variants first, then one lookup table that is
 * filled on first use from the VAT category patterns and the list of single rules and is only read
 * afterwards. For ids of the syntax rule families it then tries the id in brackets at the start of
 * the official text. Failing that, regular expressions pick an element or attribute and a
 * predicate from the wording. Other unknown ids give no result, except an empty one and
 * "SCHEMATRON", which take the same path.
 */
#include "validation/rule_texts.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <cctype>
#include <optional>
#include <regex>
#include <utility>
#include <vector>

#include "validation/business_terms.hpp"

namespace quittel::validation {

namespace {

// One handwritten rule. The members are views of string literals, so the array can be constexpr;
// table() copies them into strings. The order here is id, field, text, whereas GermanRuleText is
// filled with the text first and the field second. Since all three are strings, the compiler
// accepts a row with two of them swapped.
struct Entry {
  // Compared byte for byte, suffix and letter case included: "BR-DE-23-a" and "BR-DE-23-b" are two
  // rules with two rows, and "BR-DE-23" alone finds neither.
  std::string_view id;
  // The term (BT) or group (BG) the rule is pinned to. Where the sentence names several, one is
  // chosen: BR-CO-13 speaks of BT-109, BT-131, BT-107 and BT-108 and carries BT-109, the total
  // that has to add up. It is empty where no single term fits, as for PEPPOL-EN16931-R008 on empty
  // elements.
  std::string_view field;
  // A complete sentence with its full stop. It has no placeholders, and nothing in the lookup
  // inserts values, so it must hold for whichever line or amount the rule failed on.
  std::string_view text;
};

// Rules written one by one, each from the assertion text of its stylesheet.
constexpr std::array kEntries = std::to_array<Entry>({
    // EN 16931 core rules.
    {"BR-01", "BT-24", "Die Rechnung muss eine Spezifikationskennung (BT-24) enthalten."},
    {"BR-02", "BT-1", "Die Rechnung muss eine Rechnungsnummer (BT-1) enthalten."},
    {"BR-03", "BT-2", "Die Rechnung muss ein Rechnungsdatum (BT-2) enthalten."},
    {"BR-04", "BT-3", "Die Rechnung muss einen Code für die Rechnungsart (BT-3) enthalten."},
    {"BR-05", "BT-5", "Die Rechnung muss die Rechnungswährung (BT-5) angeben."},
    {"BR-06", "BT-27", "Die Rechnung muss den Namen des Verkäufers (BT-27) enthalten."},
    {"BR-07", "BT-44", "Die Rechnung muss den Namen des Käufers (BT-44) enthalten."},
    {"BR-08", "BG-5", "Die Rechnung muss die Anschrift des Verkäufers (BG-5) enthalten."},
    {"BR-09", "BT-40", "Die Anschrift des Verkäufers (BG-5) muss einen Ländercode (BT-40) enthalten."},
    {"BR-10", "BG-8", "Die Rechnung muss die Anschrift des Käufers (BG-8) enthalten."},
    {"BR-11", "BT-55", "Die Anschrift des Käufers muss einen Ländercode (BT-55) enthalten."},
    {"BR-12", "BT-106", "Die Rechnung muss die Summe der Nettobeträge aller Positionen (BT-106) enthalten."},
    {"BR-13", "BT-109", "Die Rechnung muss den Gesamtbetrag ohne Umsatzsteuer (BT-109) enthalten."},
    {"BR-14", "BT-112", "Die Rechnung muss den Gesamtbetrag einschließlich Umsatzsteuer (BT-112) enthalten."},
    {"BR-15", "BT-115", "Die Rechnung muss den Zahlbetrag (BT-115) enthalten."},
    {"BR-16", "BG-25", "Die Rechnung muss mindestens eine Position (BG-25) enthalten."},
    {"BR-17", "BT-59", "Ist der Zahlungsempfänger (BG-10) nicht der Verkäufer, muss sein Name (BT-59) angegeben sein."},
    {"BR-18", "BT-62", "Hat der Verkäufer einen Steuervertreter (BG-11), muss dessen Name (BT-62) angegeben sein."},
    {"BR-19", "BG-12", "Hat der Verkäufer einen Steuervertreter (BG-11), muss dessen Anschrift (BG-12) angegeben sein."},
    {"BR-20", "BT-69", "Hat der Verkäufer einen Steuervertreter (BG-11), muss dessen Anschrift einen Ländercode (BT-69) enthalten."},
    {"BR-21", "BT-126", "Jede Position (BG-25) muss eine Positionsnummer (BT-126) haben."},
    {"BR-22", "BT-129", "Jede Position (BG-25) muss eine Menge (BT-129) enthalten."},
    {"BR-23", "BT-130", "Jede Position (BG-25) muss eine Mengeneinheit (BT-130) enthalten."},
    {"BR-24", "BT-131", "Jede Position (BG-25) muss einen Nettobetrag (BT-131) enthalten."},
    {"BR-25", "BT-153", "Jede Position (BG-25) muss eine Bezeichnung des Artikels (BT-153) enthalten."},
    {"BR-26", "BT-146", "Jede Position (BG-25) muss einen Nettopreis (BT-146) enthalten."},
    {"BR-27", "BT-146", "Der Nettopreis (BT-146) darf nicht negativ sein."},
    {"BR-28", "BT-148", "Der Bruttopreis (BT-148) darf nicht negativ sein."},
    {"BR-29", "BT-74", "Das Ende des Rechnungszeitraums (BT-74) darf nicht vor seinem Beginn (BT-73) liegen."},
    {"BR-30", "BT-135", "Das Ende des Leistungszeitraums einer Position (BT-135) darf nicht vor seinem Beginn (BT-134) liegen."},
    {"BR-31", "BT-92", "Jeder Nachlass auf Rechnungsebene (BG-20) muss einen Betrag (BT-92) haben."},
    {"BR-32", "BT-95", "Jeder Nachlass auf Rechnungsebene (BG-20) muss eine Umsatzsteuerkategorie (BT-95) haben."},
    {"BR-33", "BT-97", "Jeder Nachlass auf Rechnungsebene (BG-20) muss einen Grund als Text (BT-97) oder als Code (BT-98) haben."},
    {"BR-36", "BT-99", "Jeder Zuschlag auf Rechnungsebene (BG-21) muss einen Betrag (BT-99) haben."},
    {"BR-37", "BT-102", "Jeder Zuschlag auf Rechnungsebene (BG-21) muss eine Umsatzsteuerkategorie (BT-102) haben."},
    {"BR-38", "BT-104", "Jeder Zuschlag auf Rechnungsebene (BG-21) muss einen Grund als Text (BT-104) oder als Code (BT-105) haben."},
    {"BR-41", "BT-136", "Jeder Nachlass einer Position (BG-27) muss einen Betrag (BT-136) haben."},
    {"BR-42", "BT-139", "Jeder Nachlass einer Position (BG-27) muss einen Grund als Text (BT-139) oder als Code (BT-140) haben."},
    {"BR-43", "BT-141", "Jeder Zuschlag einer Position (BG-28) muss einen Betrag (BT-141) haben."},
    {"BR-44", "BT-144", "Jeder Zuschlag einer Position (BG-28) muss einen Grund als Text (BT-144) oder als Code (BT-145) haben."},
    {"BR-45", "BT-116", "Jede Zeile der Umsatzsteueraufschlüsselung (BG-23) muss einen Steuerbasisbetrag (BT-116) enthalten."},
    {"BR-46", "BT-117", "Jede Zeile der Umsatzsteueraufschlüsselung (BG-23) muss einen Steuerbetrag (BT-117) enthalten."},
    {"BR-47", "BT-118", "Jede Zeile der Umsatzsteueraufschlüsselung (BG-23) muss eine Umsatzsteuerkategorie (BT-118) angeben."},
    {"BR-48", "BT-119", "Jede Zeile der Umsatzsteueraufschlüsselung (BG-23) muss einen Steuersatz (BT-119) enthalten, außer die Rechnung ist nicht umsatzsteuerbar."},
    {"BR-49", "BT-81", "Die Zahlungsanweisungen (BG-16) müssen einen Code für die Zahlungsart (BT-81) enthalten."},
    {"BR-50", "BT-84", "Bei einer Überweisung (BG-17) muss die Kennung des Zahlungskontos (BT-84), in der Regel die IBAN, angegeben sein."},
    {"BR-51", "BT-87", "Eine Rechnung darf nie die vollständige Kartennummer (BT-87) enthalten; zulässig sind höchstens die ersten 6 und die letzten 4 Ziffern."},
    {"BR-52", "BT-122", "Jede rechnungsbegründende Unterlage (BG-24) muss eine Kennung (BT-122) haben."},
    {"BR-53", "BT-111", "Ist eine Umsatzsteuer-Buchungswährung (BT-6) angegeben, muss auch die Umsatzsteuer gesamt in dieser Währung (BT-111) angegeben sein."},
    {"BR-54", "BT-160", "Jede Artikeleigenschaft (BG-32) muss einen Namen (BT-160) und einen Wert (BT-161) haben."},
    {"BR-55", "BT-25", "Jeder Verweis auf eine vorausgegangene Rechnung (BG-3) muss deren Nummer (BT-25) enthalten."},
    {"BR-56", "BT-63", "Ein Steuervertreter des Verkäufers (BG-11) muss eine USt-IdNr. (BT-63) haben."},
    {"BR-57", "BT-80", "Jede Lieferanschrift (BG-15) muss einen Ländercode (BT-80) enthalten."},
    {"BR-61", "BT-84", "Bei Zahlung per SEPA-Überweisung oder sonstiger Überweisung muss die Kennung des Zahlungskontos (BT-84), in der Regel die IBAN, angegeben sein."},
    {"BR-62", "BT-34", "Zur elektronischen Adresse des Verkäufers (BT-34) muss das Schema (die Art der Adresse) angegeben sein."},
    {"BR-63", "BT-49", "Zur elektronischen Adresse des Käufers (BT-49) muss das Schema (die Art der Adresse) angegeben sein."},
    {"BR-64", "BT-157", "Zur Standardkennung eines Artikels (BT-157) muss das Schema angegeben sein."},
    {"BR-65", "BT-158", "Zur Klassifizierung eines Artikels (BT-158) muss das Schema angegeben sein."},
    {"BR-66", "BG-18", "Die Rechnung darf höchstens eine Zahlungskarte (BG-18) enthalten."},
    {"BR-67", "BG-19", "Die Rechnung darf höchstens ein Lastschriftmandat (BG-19) enthalten."},

    // Code lists.
    {"BR-CL-01", "BT-3", "Der Code der Rechnungsart (BT-3) muss aus der Liste UNTDID 1001 für Rechnungen und Gutschriften stammen."},
    {"BR-CL-03", "BT-5", "Jede Währungsangabe an einem Betrag muss ein Währungscode nach ISO 4217 sein (zum Beispiel EUR)."},
    {"BR-CL-04", "BT-5", "Die Rechnungswährung (BT-5) muss ein Währungscode nach ISO 4217 sein (zum Beispiel EUR)."},
    {"BR-CL-05", "BT-6", "Die Umsatzsteuer-Buchungswährung (BT-6) muss ein Währungscode nach ISO 4217 sein."},
    {"BR-CL-06", "BT-8", "Der Code für das Steuerfälligkeitsdatum (BT-8) muss aus der zulässigen Auswahl der Liste UNTDID 2475 stammen."},
    {"BR-CL-07", "BT-18", "Das Schema der Objektkennung (BT-18) muss aus der zulässigen Auswahl der Liste UNTDID 1153 stammen."},
    {"BR-CL-08", "BT-21", "Der Betreff einer Rechnungsanmerkung (BT-21) muss aus der zulässigen Auswahl der Liste UNTDID 4451 stammen."},
    {"BR-CL-10", "BT-29", "Das Schema einer Kennung (zum Beispiel der Kennung des Verkäufers oder Käufers) muss aus der Liste ISO 6523 ICD stammen."},
    {"BR-CL-11", "BT-30", "Das Schema einer Registernummer muss aus der Liste ISO 6523 ICD stammen."},
    {"BR-CL-13", "BT-158", "Das Schema der Klassifizierung eines Artikels (BT-158) muss aus der Liste UNTDID 7143 stammen."},
    {"BR-CL-14", "BT-40", "Ländercodes müssen nach ISO 3166-1 angegeben sein (zum Beispiel DE)."},
    {"BR-CL-15", "BT-159", "Ländercodes müssen nach ISO 3166-1 angegeben sein (zum Beispiel DE)."},
    {"BR-CL-16", "BT-81", "Der Code der Zahlungsart (BT-81) muss aus der Liste UNTDID 4461 stammen (zum Beispiel 58 für SEPA-Überweisung)."},
    {"BR-CL-17", "BT-118", "Umsatzsteuerkategorien müssen mit einem Code der Liste UNCL 5305 angegeben sein (zum Beispiel S, Z, E, AE, K, G, O)."},
    {"BR-CL-18", "BT-151", "Umsatzsteuerkategorien müssen mit einem Code der Liste UNCL 5305 angegeben sein (zum Beispiel S, Z, E, AE, K, G, O)."},
    {"BR-CL-19", "BT-98", "Codes für den Grund eines Nachlasses müssen aus der Liste UNCL 5189 stammen."},
    {"BR-CL-20", "BT-105", "Codes für den Grund eines Zuschlags müssen aus der Liste UNCL 7161 stammen."},
    {"BR-CL-21", "BT-157", "Das Schema der Standardkennung eines Artikels (BT-157) muss aus der Liste ISO 6523 ICD stammen."},
    {"BR-CL-22", "BT-121", "Der Code für den Befreiungsgrund (BT-121) muss aus der Liste VATEX stammen."},
    {"BR-CL-23", "BT-130", "Mengeneinheiten müssen nach UN/ECE-Empfehlung 20 (mit Erweiterung 21) angegeben sein (zum Beispiel C62 für Stück, HUR für Stunde)."},
    {"BR-CL-24", "BT-125", "Der Dateityp (MIME-Code) einer angehängten Unterlage (BT-125) ist nicht zulässig."},
    {"BR-CL-25", "BT-34", "Das Schema einer elektronischen Adresse muss aus der Liste CEF EAS stammen (zum Beispiel EM für E-Mail)."},
    {"BR-CL-26", "BT-71", "Das Schema der Kennung des Lieferorts (BT-71) muss aus der Liste ISO 6523 ICD stammen."},

    // Conditions and sums.
    {"BR-CO-03", "BT-7", "Steuerfälligkeitsdatum (BT-7) und Code für das Steuerfälligkeitsdatum (BT-8) dürfen nicht beide angegeben sein."},
    {"BR-CO-04", "BT-151", "Jede Position (BG-25) muss eine Umsatzsteuerkategorie (BT-151) haben."},
    {"BR-CO-05", "BT-98", "Code (BT-98) und Text (BT-97) des Grundes eines Nachlasses auf Rechnungsebene müssen dieselbe Art von Nachlass bezeichnen."},
    {"BR-CO-06", "BT-105", "Code (BT-105) und Text (BT-104) des Grundes eines Zuschlags auf Rechnungsebene müssen dieselbe Art von Zuschlag bezeichnen."},
    {"BR-CO-07", "BT-140", "Code (BT-140) und Text (BT-139) des Grundes eines Nachlasses einer Position müssen dieselbe Art von Nachlass bezeichnen."},
    {"BR-CO-08", "BT-145", "Code (BT-145) und Text (BT-144) des Grundes eines Zuschlags einer Position müssen dieselbe Art von Zuschlag bezeichnen."},
    {"BR-CO-09", "BT-31", "Umsatzsteuer-Identifikationsnummern (BT-31, BT-48, BT-63) müssen mit dem Ländercode des ausstellenden Staates beginnen (zum Beispiel DE; Griechenland auch EL)."},
    {"BR-CO-10", "BT-106", "Die Summe der Nettobeträge aller Positionen (BT-106) muss der Summe der Nettobeträge der einzelnen Positionen (BT-131) entsprechen."},
    {"BR-CO-11", "BT-107", "Die Summe der Nachlässe auf Rechnungsebene (BT-107) muss der Summe der einzelnen Nachlässe (BT-92) entsprechen."},
    {"BR-CO-12", "BT-108", "Die Summe der Zuschläge auf Rechnungsebene (BT-108) muss der Summe der einzelnen Zuschläge (BT-99) entsprechen."},
    {"BR-CO-13", "BT-109", "Der Gesamtbetrag ohne Umsatzsteuer (BT-109) muss der Summe der Nettobeträge der Positionen (BT-131) abzüglich der Nachlässe (BT-107) und zuzüglich der Zuschläge (BT-108) entsprechen."},
    {"BR-CO-14", "BT-110", "Die Umsatzsteuer gesamt (BT-110) muss der Summe der Steuerbeträge der Umsatzsteueraufschlüsselung (BT-117) entsprechen."},
    {"BR-CO-15", "BT-112", "Der Gesamtbetrag einschließlich Umsatzsteuer (BT-112) muss dem Gesamtbetrag ohne Umsatzsteuer (BT-109) zuzüglich der Umsatzsteuer gesamt (BT-110) entsprechen."},
    {"BR-CO-16", "BT-115", "Der Zahlbetrag (BT-115) muss dem Gesamtbetrag einschließlich Umsatzsteuer (BT-112) abzüglich des bereits gezahlten Betrags (BT-113) und zuzüglich des Rundungsbetrags (BT-114) entsprechen."},
    {"BR-CO-17", "BT-117", "Der Steuerbetrag einer Umsatzsteuerkategorie (BT-117) muss dem Steuerbasisbetrag (BT-116) mal Steuersatz (BT-119) geteilt durch 100 entsprechen, auf zwei Nachkommastellen gerundet."},
    {"BR-CO-18", "BG-23", "Die Rechnung muss mindestens eine Zeile der Umsatzsteueraufschlüsselung (BG-23) enthalten."},
    {"BR-CO-19", "BT-73", "Ist ein Rechnungszeitraum (BG-14) angegeben, muss er einen Beginn (BT-73), ein Ende (BT-74) oder beides enthalten."},
    {"BR-CO-20", "BT-134", "Ist für eine Position ein Leistungszeitraum (BG-26) angegeben, muss er einen Beginn (BT-134), ein Ende (BT-135) oder beides enthalten."},
    {"BR-CO-21", "BT-97", "Jeder Nachlass auf Rechnungsebene (BG-20) muss einen Grund als Text (BT-97), als Code (BT-98) oder beides enthalten."},
    {"BR-CO-22", "BT-104", "Jeder Zuschlag auf Rechnungsebene (BG-21) muss einen Grund als Text (BT-104), als Code (BT-105) oder beides enthalten."},
    {"BR-CO-23", "BT-139", "Jeder Nachlass einer Position (BG-27) muss einen Grund als Text (BT-139), als Code (BT-140) oder beides enthalten."},
    {"BR-CO-24", "BT-144", "Jeder Zuschlag einer Position (BG-28) muss einen Grund als Text (BT-144), als Code (BT-145) oder beides enthalten."},
    {"BR-CO-25", "BT-9", "Ist der Zahlbetrag (BT-115) positiv, muss ein Fälligkeitsdatum (BT-9) oder Zahlungsbedingungen (BT-20) angegeben sein."},
    {"BR-CO-26", "BT-31", "Damit der Käufer den Verkäufer erkennen kann, muss die Kennung des Verkäufers (BT-29), seine Registernummer (BT-30) oder seine USt-IdNr. (BT-31) angegeben sein."},
    {"BR-CO-27", "BT-84", "Als Kennung des Zahlungskontos (BT-84) muss eine IBAN oder eine andere Kontokennung angegeben sein."},

    // Decimals.
    {"BR-DEC-01", "BT-92", "Der Betrag eines Nachlasses auf Rechnungsebene (BT-92) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-02", "BT-93", "Der Grundbetrag eines Nachlasses auf Rechnungsebene (BT-93) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-05", "BT-99", "Der Betrag eines Zuschlags auf Rechnungsebene (BT-99) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-06", "BT-100", "Der Grundbetrag eines Zuschlags auf Rechnungsebene (BT-100) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-09", "BT-106", "Die Summe der Nettobeträge aller Positionen (BT-106) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-10", "BT-107", "Die Summe der Nachlässe (BT-107) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-11", "BT-108", "Die Summe der Zuschläge (BT-108) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-12", "BT-109", "Der Gesamtbetrag ohne Umsatzsteuer (BT-109) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-13", "BT-110", "Die Umsatzsteuer gesamt (BT-110) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-14", "BT-112", "Der Gesamtbetrag einschließlich Umsatzsteuer (BT-112) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-15", "BT-111", "Die Umsatzsteuer gesamt in Buchungswährung (BT-111) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-16", "BT-113", "Der bereits gezahlte Betrag (BT-113) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-17", "BT-114", "Der Rundungsbetrag (BT-114) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-18", "BT-115", "Der Zahlbetrag (BT-115) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-19", "BT-116", "Der Steuerbasisbetrag (BT-116) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-20", "BT-117", "Der Steuerbetrag einer Umsatzsteuerkategorie (BT-117) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-23", "BT-131", "Der Nettobetrag einer Position (BT-131) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-24", "BT-136", "Der Betrag eines Nachlasses einer Position (BT-136) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-25", "BT-137", "Der Grundbetrag eines Nachlasses einer Position (BT-137) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-27", "BT-141", "Der Betrag eines Zuschlags einer Position (BT-141) darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEC-28", "BT-142", "Der Grundbetrag eines Zuschlags einer Position (BT-142) darf höchstens zwei Nachkommastellen haben."},

    // Split payment (Italy).
    {"BR-B-01", "BT-151", "Die Umsatzsteuerkategorie „Split Payment“ (B) ist nur in inländischen italienischen Rechnungen zulässig."},
    {"BR-B-02", "BT-151", "Eine Rechnung mit der Umsatzsteuerkategorie „Split Payment“ (B) darf keine Position, keinen Nachlass und keinen Zuschlag mit der Kategorie „Normalsatz“ (S) enthalten."},

    // Further rules of the categories K and O (01 to 10 are built below).
    {"BR-IC-11", "BT-72", "Bei einer innergemeinschaftlichen Lieferung (K) muss das Liefer- und Leistungsdatum (BT-72) oder der Rechnungszeitraum (BG-14) angegeben sein."},
    {"BR-IC-12", "BT-80", "Bei einer innergemeinschaftlichen Lieferung (K) muss der Ländercode der Lieferanschrift (BT-80) angegeben sein."},
    {"BR-O-11", "BG-23", "Enthält die Umsatzsteueraufschlüsselung die Kategorie „nicht steuerbar“ (O), darf sie keine weitere Kategorie enthalten."},
    {"BR-O-12", "BT-151", "Enthält die Umsatzsteueraufschlüsselung die Kategorie „nicht steuerbar“ (O), müssen alle Positionen (BT-151) diese Kategorie haben."},
    {"BR-O-13", "BT-95", "Enthält die Umsatzsteueraufschlüsselung die Kategorie „nicht steuerbar“ (O), müssen alle Nachlässe auf Rechnungsebene (BT-95) diese Kategorie haben."},
    {"BR-O-14", "BT-102", "Enthält die Umsatzsteueraufschlüsselung die Kategorie „nicht steuerbar“ (O), müssen alle Zuschläge auf Rechnungsebene (BT-102) diese Kategorie haben."},

    // XRechnung.
    {"BR-DE-1", "BG-16", "Die Rechnung muss Zahlungsanweisungen (BG-16) enthalten."},
    {"BR-DE-2", "BG-6", "Die Rechnung muss einen Kontakt des Verkäufers (BG-6) enthalten."},
    {"BR-DE-3", "BT-37", "Der Ort des Verkäufers (BT-37) muss angegeben sein."},
    {"BR-DE-4", "BT-38", "Die Postleitzahl des Verkäufers (BT-38) muss angegeben sein."},
    {"BR-DE-5", "BT-41", "Die Kontaktstelle des Verkäufers (BT-41), zum Beispiel ein Ansprechpartner, muss angegeben sein."},
    {"BR-DE-6", "BT-42", "Die Telefonnummer des Verkäuferkontakts (BT-42) muss angegeben sein."},
    {"BR-DE-7", "BT-43", "Die E-Mail-Adresse des Verkäuferkontakts (BT-43) muss angegeben sein."},
    {"BR-DE-8", "BT-52", "Der Ort des Käufers (BT-52) muss angegeben sein."},
    {"BR-DE-9", "BT-53", "Die Postleitzahl des Käufers (BT-53) muss angegeben sein."},
    {"BR-DE-10", "BT-77", "Ist eine Lieferanschrift (BG-15) angegeben, muss sie einen Ort (BT-77) enthalten."},
    {"BR-DE-11", "BT-78", "Ist eine Lieferanschrift (BG-15) angegeben, muss sie eine Postleitzahl (BT-78) enthalten."},
    {"BR-DE-14", "BT-119", "Jede Zeile der Umsatzsteueraufschlüsselung muss einen Steuersatz (BT-119) enthalten."},
    {"BR-DE-15", "BT-10", "Die Käuferreferenz (BT-10), bei Behörden die Leitweg-ID, muss angegeben sein."},
    {"BR-DE-16", "BT-31", "Bei den Umsatzsteuerkategorien S, Z, E, AE, K, G, L oder M muss die USt-IdNr. des Verkäufers (BT-31), seine Steuernummer (BT-32) oder ein Steuervertreter (BG-11) angegeben sein."},
    {"BR-DE-17", "BT-3", "Als Rechnungsart (BT-3) sollen nur die Codes 326, 380, 381, 384, 389, 875, 876 oder 877 verwendet werden."},
    {"BR-DE-18", "BT-20", "Angaben zu Skonto oder Verzugszinsen in den Zahlungsbedingungen (BT-20) müssen genau der vorgeschriebenen Form folgen, zum Beispiel „#SKONTO#TAGE=14#PROZENT=2.00#“, jede Angabe in Großbuchstaben auf einer eigenen Zeile, ohne zusätzliche Leerzeichen und mit einem Zeilenumbruch am Ende."},
    {"BR-DE-18-a", "BT-20", "Die Zahlungsbedingungen (BT-20) dürfen nur einmal angegeben sein."},
    {"BR-DE-19", "BT-84", "Bei Zahlung per SEPA-Überweisung (Code 58) soll die Kennung des Zahlungskontos (BT-84) eine gültige IBAN sein."},
    {"BR-DE-20", "BT-91", "Bei Zahlung per SEPA-Lastschrift (Code 59) soll das belastete Konto (BT-91) eine gültige IBAN sein."},
    {"BR-DE-21", "BT-24", "Die Spezifikationskennung (BT-24) soll der Kennung des Standards XRechnung entsprechen."},
    {"BR-DE-22", "BT-125", "Die Dateinamen aller angehängten Unterlagen (BT-125) müssen verschieden sein."},
    {"BR-DE-23-a", "BG-17", "Bei Zahlung per Überweisung (Code 30 oder 58) müssen die Angaben zur Überweisung (BG-17) enthalten sein."},
    {"BR-DE-23-b", "BG-17", "Bei Zahlung per Überweisung (Code 30 oder 58) dürfen keine Angaben zu Zahlungskarte (BG-18) oder Lastschrift (BG-19) enthalten sein."},
    {"BR-DE-24-a", "BG-18", "Bei Zahlung per Karte (Code 48, 54 oder 55) müssen genau einmal Angaben zur Zahlungskarte (BG-18) enthalten sein."},
    {"BR-DE-24-b", "BG-18", "Bei Zahlung per Karte (Code 48, 54 oder 55) dürfen keine Angaben zu Überweisung (BG-17) oder Lastschrift (BG-19) enthalten sein."},
    {"BR-DE-25-a", "BG-19", "Bei Zahlung per Lastschrift (Code 59) müssen genau einmal Angaben zur Lastschrift (BG-19) enthalten sein."},
    {"BR-DE-25-b", "BG-19", "Bei Zahlung per Lastschrift (Code 59) dürfen keine Angaben zu Überweisung (BG-17) oder Zahlungskarte (BG-18) enthalten sein."},
    {"BR-DE-26", "BG-3", "Bei einer Korrekturrechnung (Code 384) soll mindestens eine vorausgegangene Rechnung (BG-3) angegeben sein."},
    {"BR-DE-27", "BT-42", "Die Telefonnummer des Verkäuferkontakts (BT-42) soll mindestens drei Ziffern enthalten."},
    {"BR-DE-28", "BT-43", "Die E-Mail-Adresse des Verkäuferkontakts (BT-43) soll eine gültige Adresse mit genau einem @-Zeichen sein."},
    {"BR-DE-29", "BT-89", "Bei einer Lastschrift (BG-19) muss die Mandatsreferenz (BT-89) angegeben sein."},
    {"BR-DE-30", "BT-90", "Bei einer Lastschrift (BG-19) muss die Gläubiger-Identifikationsnummer (BT-90) angegeben sein."},
    {"BR-DE-31", "BT-91", "Bei einer Lastschrift (BG-19) muss die IBAN des belasteten Kontos (BT-91) angegeben sein."},
    {"BR-DE-CVD-01", "BT-12", "Bei einer Rechnung über saubere Straßenfahrzeuge muss die Vertragsreferenz (BT-12) angegeben sein."},
    {"BR-DE-CVD-02", "BT-17", "Bei einer Rechnung über saubere Straßenfahrzeuge muss die Ausschreibungs- oder Losreferenz (BT-17) angegeben sein."},
    {"BR-DE-CVD-03", "BT-158", "Bei einer Rechnung über saubere Straßenfahrzeuge muss mindestens eine Position eine Klassifizierung mit dem Schema „CVD“ (BT-158) und eine Artikeleigenschaft „cva“ (BT-160) enthalten."},
    {"BR-DE-CVD-04", "BT-158", "Eine Klassifizierung mit dem Schema „CVD“ (BT-158) muss eine zulässige Fahrzeugkategorie enthalten."},
    {"BR-DE-CVD-05", "BT-161", "Der Wert der Artikeleigenschaft „cva“ (BT-161) muss einer der zulässigen Werte sein."},
    {"BR-DE-CVD-06-a", "BT-160", "Hat eine Position eine Klassifizierung mit dem Schema „CVD“ (BT-158), muss sie genau eine Artikeleigenschaft „cva“ (BT-160) enthalten."},
    {"BR-DE-CVD-06-b", "BT-158", "Hat eine Position eine Artikeleigenschaft „cva“ (BT-160), muss sie genau eine Klassifizierung mit dem Schema „CVD“ (BT-158) enthalten."},
    {"BR-DE-TMP-32", "BT-72", "Die Rechnung sollte das Liefer- und Leistungsdatum (BT-72), einen Rechnungszeitraum (BG-14) oder in jeder Position einen Leistungszeitraum (BG-26) angeben."},
    {"BR-TMP-2", "BT-124", "Die Adresse einer externen Unterlage (BT-124) muss eine vollständige Internetadresse sein (zum Beispiel https://…)."},
    {"BR-TMP-3", "BT-149", "Ist die Preisbasismenge (BT-149) beim Brutto- und beim Nettopreis angegeben, müssen beide Angaben samt Einheit übereinstimmen."},
    {"BR-TMP-CVD-01", "BT-158", "Das Schema der Klassifizierung eines Artikels (BT-158) muss aus der Liste UNTDID 7143 stammen."},
    {"BR-DEX-01", "BT-125", "Der Dateityp (MIME-Code) einer angehängten Unterlage (BT-125) ist nicht zulässig; bei einer XRechnung-Erweiterung ist zusätzlich application/xml erlaubt."},
    {"BR-DEX-02", "BT-131", "Der Nettobetrag einer Position (BT-131) soll der Summe der Nettobeträge ihrer direkt untergeordneten Unterpositionen entsprechen."},
    {"BR-DEX-03", "BG-25", "Jede Unterposition muss genau eine Angabe zur Umsatzsteuer enthalten."},
    {"BR-DEX-04", "BT-29", "Das Schema einer Kennung muss aus der Liste ISO 6523 ICD stammen."},
    {"BR-DEX-05", "BT-30", "Das Schema einer Kennung muss aus der Liste ISO 6523 ICD stammen."},
    {"BR-DEX-06", "BT-60", "Das Schema einer Kennung muss aus der Liste ISO 6523 ICD stammen."},
    {"BR-DEX-07", "BT-34", "Das Schema einer elektronischen Adresse muss aus der Liste CEF EAS stammen."},
    {"BR-DEX-08", "BT-71", "Das Schema der Kennung eines Lieferorts muss aus der Liste ISO 6523 ICD stammen."},
    {"BR-DEX-09", "BT-115", "Der Zahlbetrag (BT-115) muss dem Gesamtbetrag einschließlich Umsatzsteuer (BT-112) abzüglich des bereits gezahlten Betrags (BT-113), zuzüglich des Rundungsbetrags (BT-114) und zuzüglich der Zahlungen an Dritte entsprechen."},
    {"BR-DEX-10", "", "Bei einer Zahlung an Dritte muss die Art der Zahlung angegeben sein."},
    {"BR-DEX-11", "", "Bei einer Zahlung an Dritte muss ihr Betrag angegeben sein."},
    {"BR-DEX-12", "", "Bei einer Zahlung an Dritte muss ihre Beschreibung angegeben sein."},
    {"BR-DEX-13", "", "Der Betrag einer Zahlung an Dritte darf höchstens zwei Nachkommastellen haben."},
    {"BR-DEX-14", "BT-5", "Die Währung einer Zahlung an Dritte muss der Rechnungswährung (BT-5) entsprechen."},
    {"BR-DEX-15", "BG-25", "Die Datei verwendet möglicherweise Unterpositionen; diese unterstützt XRechnung nicht."},

    // Peppol rules of the XRechnung stylesheets.
    {"PEPPOL-EN16931-R001", "BT-23", "Der Geschäftsprozesstyp (BT-23) muss angegeben sein."},
    {"PEPPOL-EN16931-R005", "BT-6", "Die Umsatzsteuer-Buchungswährung (BT-6) muss sich von der Rechnungswährung unterscheiden, wenn sie angegeben ist."},
    {"PEPPOL-EN16931-R008", "", "Die Rechnung darf keine leeren Elemente enthalten."},
    {"PEPPOL-EN16931-R010", "BT-49", "Die elektronische Adresse des Käufers (BT-49) muss angegeben sein."},
    {"PEPPOL-EN16931-R020", "BT-34", "Die elektronische Adresse des Verkäufers (BT-34) muss angegeben sein."},
    {"PEPPOL-EN16931-R040", "", "Der Betrag eines Nachlasses oder Zuschlags, auf Rechnungsebene wie an einer Position, muss dem Grundbetrag mal Prozentsatz geteilt durch 100 entsprechen, wenn beide angegeben sind."},
    {"PEPPOL-EN16931-R041", "", "Ist bei einem Nachlass oder Zuschlag, auf Rechnungsebene wie an einer Position, ein Prozentsatz angegeben, muss auch der Grundbetrag angegeben sein."},
    {"PEPPOL-EN16931-R042", "", "Ist bei einem Nachlass oder Zuschlag, auf Rechnungsebene wie an einer Position, ein Grundbetrag angegeben, muss auch der Prozentsatz angegeben sein."},
    {"PEPPOL-EN16931-R043", "", "Bei einem Nachlass oder Zuschlag muss die Kennzeichnung genau „true“ (Zuschlag) oder „false“ (Nachlass) lauten."},
    {"PEPPOL-EN16931-R043-1", "", "Bei einem Nachlass oder Zuschlag muss die Kennzeichnung genau „true“ (Zuschlag) oder „false“ (Nachlass) lauten."},
    {"PEPPOL-EN16931-R043-2", "", "Bei einem Nachlass oder Zuschlag muss die Kennzeichnung genau „true“ (Zuschlag) oder „false“ (Nachlass) lauten."},
    {"PEPPOL-EN16931-R044", "BT-147", "Zuschläge auf den Artikelpreis sind nicht zulässig; am Preis ist nur ein Rabatt erlaubt."},
    {"PEPPOL-EN16931-R046", "BT-146", "Ist ein Bruttopreis (BT-148) angegeben, muss der Nettopreis (BT-146) dem Bruttopreis abzüglich des Rabatts (BT-147) entsprechen."},
    {"PEPPOL-EN16931-R053", "BT-110", "Die Umsatzsteuer gesamt in Rechnungswährung (BT-110) darf höchstens einmal angegeben sein."},
    {"PEPPOL-EN16931-R054", "BT-111", "Ist eine Umsatzsteuer-Buchungswährung (BT-6) angegeben, muss die Umsatzsteuer gesamt in dieser Währung (BT-111) genau einmal angegeben sein."},
    {"PEPPOL-EN16931-R055", "BT-111", "Die Umsatzsteuer gesamt (BT-110) und ihr Betrag in Buchungswährung (BT-111) müssen dasselbe Vorzeichen haben."},
    {"PEPPOL-EN16931-R061", "BT-89", "Bei einer Lastschrift muss die Mandatsreferenz (BT-89) angegeben sein."},
    {"PEPPOL-EN16931-R101", "BT-128", "Ein weiterer Dokumentverweis ist an einer Position nur als Objektkennung (BT-128) zulässig."},
    {"PEPPOL-EN16931-R110", "BT-134", "Der Beginn des Leistungszeitraums einer Position (BT-134) muss innerhalb des Rechnungszeitraums liegen."},
    {"PEPPOL-EN16931-R111", "BT-135", "Das Ende des Leistungszeitraums einer Position (BT-135) muss innerhalb des Rechnungszeitraums liegen."},
    {"PEPPOL-EN16931-R120", "BT-131", "Der Nettobetrag einer Position (BT-131) muss Menge mal Nettopreis (geteilt durch die Preisbasismenge) zuzüglich der Zuschläge und abzüglich der Nachlässe der Position entsprechen."},
    {"PEPPOL-EN16931-R121", "BT-149", "Die Preisbasismenge (BT-149) muss größer als 0 sein."},
    {"PEPPOL-EN16931-R130", "BT-150", "Die Einheit der Preisbasismenge (BT-150) muss der Mengeneinheit der Position (BT-130) entsprechen."},

    // FeRD rules of the EXTENDED profile.
    {"BR-FXEXT-01", "BT-22", "Ist ein Betreff einer Rechnungsanmerkung (BT-21) angegeben, muss die Anmerkung als Text (BT-22), als Code oder beides angegeben sein; beide müssen dasselbe bedeuten."},
    {"BR-FXEXT-02", "BT-127", "Ist ein Betreff einer Anmerkung zur Position angegeben, muss die Anmerkung (BT-127) als Text, als Code oder beides angegeben sein; beide müssen dasselbe bedeuten."},
    {"BR-FXEXT-03", "", "Für weitere Beteiligte (zum Beispiel abweichende Lieferempfänger, Rechnungsempfänger oder Zahler) darf als Steuerregistrierung nur eine USt-IdNr. angegeben sein."},
    {"BR-FXEXT-04", "BT-160", "Für Artikeleigenschaften sollen nur Werte aus der Liste UNTDED 6313 mit Factur-X-Erweiterung verwendet werden."},
    {"BR-FXEXT-06", "BG-25", "Verweist eine Position auf eine übergeordnete Position, muss ihre Positionsart angegeben sein."},
    {"BR-FXEXT-08", "BT-131", "Der Nettobetrag einer Zwischensummenposition (BT-131) muss der Summe der Nettobeträge der direkt untergeordneten Positionen entsprechen; diese müssen dann alle einen Nettobetrag haben."},
    {"BR-FXEXT-11", "BT-126", "Jeder Verweis auf eine übergeordnete Position muss auf eine vorhandene Positionsnummer (BT-126) zeigen."},
    {"BR-FXEXT-12", "BT-131", "Hat eine Zwischensummenposition einen Nettobetrag (BT-131), müssen auch alle untergeordneten Zwischensummenpositionen einen Nettobetrag haben."},
    {"BR-FXEXT-BR-22", "BT-129", "Jede gewöhnliche Position (BG-25) muss eine Menge (BT-129) enthalten."},
    {"BR-FXEXT-BR-23", "BT-130", "Jede gewöhnliche Position (BG-25) muss eine Mengeneinheit (BT-130) enthalten."},
    {"BR-FXEXT-BR-24", "BT-131", "Jede gewöhnliche Position (BG-25) muss einen Nettobetrag (BT-131) enthalten."},
    {"BR-FXEXT-BR-26", "BT-146", "Jede gewöhnliche Position (BG-25) muss einen Nettopreis (BT-146) enthalten."},
    {"BR-FXEXT-BR-38", "BT-104", "Jeder Zuschlag oder jede Abgabe auf Rechnungsebene (BG-21) muss einen Grund als Text (BT-104), als Code (BT-105) oder einen Steuerartcode enthalten."},
    {"BR-FXEXT-BR-44", "BT-144", "Jeder Zuschlag oder jede Abgabe einer Position (BG-28) muss einen Grund als Text (BT-144), als Code (BT-145) oder einen Steuerartcode enthalten."},
    {"BR-FXEXT-BR-54-1", "BT-160", "Jede Artikeleigenschaft (BG-32) muss einen Namen (BT-160), einen Code oder beides enthalten."},
    {"BR-FXEXT-BR-54-2", "BT-161", "Jede Artikeleigenschaft (BG-32) muss entweder einen Wert (BT-161) oder einen Wert mit Maßeinheit enthalten, nicht beides."},
    {"BR-FXEXT-CII-DT-097a", "", "Ein Zeitpunkt im Format 205 muss als JJJJMMTTHHMMSS angegeben sein."},
    {"BR-FXEXT-CO-04", "BT-151", "Jede gewöhnliche Position (BG-25) muss eine Umsatzsteuerkategorie (BT-151) haben."},
    {"BR-FXEXT-CO-10", "BT-106", "Die Summe der Nettobeträge aller Positionen (BT-106) darf von der Summe der einzelnen Nettobeträge (BT-131) höchstens um 0,01 je Position abweichen."},
    {"BR-FXEXT-CO-11", "BT-107", "Die Summe der Nachlässe (BT-107) darf von der Summe der einzelnen Nachlässe (BT-92) höchstens um 0,01 je Nachlass abweichen."},
    {"BR-FXEXT-CO-12", "BT-108", "Die Summe der Zuschläge (BT-108) darf von der Summe der einzelnen Zuschläge (BT-99) und Logistikgebühren höchstens um 0,01 je Betrag abweichen."},
    {"BR-FXEXT-CO-13", "BT-109", "Der Gesamtbetrag ohne Umsatzsteuer (BT-109) darf von der Summe der Nettobeträge der Positionen (BT-131) abzüglich der Nachlässe (BT-92) und zuzüglich der Zuschläge (BT-99) höchstens um 0,01 je Betrag abweichen."},
    {"BR-FXEXT-CO-15", "BT-112", "Der Gesamtbetrag einschließlich Umsatzsteuer (BT-112) darf vom Gesamtbetrag ohne Umsatzsteuer (BT-109) zuzüglich der Umsatzsteuer gesamt (BT-110) höchstens um 0,01 je Betrag abweichen; ohne Umsatzsteuerbetrag müssen beide Gesamtbeträge gleich sein."},
    {"BR-FXEXT-CO-16", "BT-115", "Der Zahlbetrag (BT-115) muss dem Gesamtbetrag einschließlich Umsatzsteuer (BT-112) abzüglich des bereits gezahlten Betrags (BT-113), zuzüglich des Rundungsbetrags (BT-114) und zuzüglich der für Dritte erhobenen Beträge entsprechen."},

    // Syntax rules whose official sentence the generic text cannot render: its subject is no
    // element, or its count differs from what the words suggest.
    {"CII-DT-097", "", "Ein Datum im Format 102 muss als JJJJMMTT angegeben sein (zum Beispiel 20250131)."},
    {"CII-SR-119", "BT-147", "Am Bruttopreis (BT-148) sind nur Rabatte (BT-147) zulässig, keine Zuschläge."},
    {"CII-SR-449", "BT-71", "Für den Lieferort darf nur eine Kennung (BT-71) angegeben sein, entweder als ID oder als GlobalID."},
    {"CII-SR-450", "BT-46", "Für den Käufer darf nur eine Kennung (BT-46) angegeben sein, entweder als ID oder als GlobalID."},
    {"CII-SR-451", "BT-60", "Für den Zahlungsempfänger darf nur eine Kennung (BT-60) angegeben sein, entweder als ID oder als GlobalID."},
    {"CII-SR-452", "BT-20", "Die Zahlungsbedingungen (BT-20) dürfen nur einmal angegeben sein; mehrere Absätze, z. B. Skonto-Zeilen, gehören in denselben Text."},
    {"CII-SR-453", "BT-20", "Die Zahlungsbedingungen (BT-20) dürfen nur einmal angegeben sein; mehrere Absätze, z. B. Skonto-Zeilen, gehören in denselben Text."},
    {"CII-SR-454", "BT-151", "Jede Position (BG-25) darf nur eine Umsatzsteuerangabe mit Kategorie (BT-151) und Satz (BT-152) enthalten."},
    {"CII-SR-461", "BT-7", "Das Steuerfälligkeitsdatum (BT-7) darf nur einmal angegeben sein."},
    {"CII-SR-462", "BT-8", "Der Code für das Steuerfälligkeitsdatum (BT-8) darf nur einmal angegeben sein."},
    {"CII-SR-474", "BT-128", "Eine Position darf höchstens eine Objektkennung (BT-128, Dokumentverweis mit dem Typ 130) enthalten."},
    {"CII-SR-046", "", "Zu einer globalen Kennung (GlobalID) muss ihr Schema (Attribut schemeID) angegeben sein."},
    {"UBL-DT-01", "", "Beträge dürfen höchstens zwei Nachkommastellen haben."},
    {"UBL-DT-06", "BT-125", "Ein eingebetteter Anhang (BT-125) muss seinen MIME-Code (Attribut mimeCode) angeben."},
    {"UBL-DT-07", "BT-125", "Ein eingebetteter Anhang (BT-125) muss seinen Dateinamen (Attribut filename) angeben."},
    {"UBL-SR-47", "BT-81", "Alle Zahlungsanweisungen müssen denselben Code der Zahlungsart (BT-81) haben."},
    {"UBL-SR-51", "", "Eine Anschrift darf nur eine dritte Adresszeile haben."},
    {"UBL-SR-53", "", "Wird ein Steuerschema (PartyTaxScheme) angegeben, muss auch die zugehörige Kennung (CompanyID), etwa die USt-IdNr., angegeben sein."},
    {"UBL-SR-42", "BT-31", "Für den Verkäufer dürfen höchstens zwei Steuerangaben gemacht werden: seine USt-IdNr. (BT-31) und seine Steuernummer (BT-32)."},
    {"UBL-SR-44", "BT-83", "Der Verwendungszweck (BT-83) muss in allen Zahlungsanweisungen gleich sein."},
    {"UBL-SR-48", "BT-151", "Jede Position (BG-25) muss genau eine Umsatzsteuerkategorie (BT-151) haben."},
    {"UBL-SR-54", "BG-18", "Die Rechnung darf höchstens eine Zahlungskarte (BG-18) enthalten."},
    {"UBL-SR-55", "BG-19", "Die Rechnung darf höchstens ein Lastschriftmandat (BG-19) enthalten."},
    {"UBL-SR-56", "BT-17", "Die Rechnung darf höchstens eine Ausschreibungs- oder Losreferenz (BT-17) enthalten."},
    {"UBL-CR-650", "BT-1", "Zur Rechnungsnummer (BT-1) soll kein Schema (schemeID) angegeben sein."},
    {"UBL-CR-655", "BT-86", "Zur Kennung des Zahlungsdienstleisters (BT-86) soll kein Schema (schemeID) angegeben sein."},
    {"UBL-CR-659", "", "Zum Dokumenttyp eines weiteren Dokumentverweises soll keine Codeliste (listID) angegeben sein."},
    {"UBL-CR-665", "BT-18", "Zur Kennung eines weiteren Dokumentverweises soll ein Schema (schemeID) nur angegeben sein, wenn er eine Objektkennung (BT-18, Dokumenttyp 130) ist."},
    {"UBL-CR-666", "BT-18", "Ein weiterer Dokumentverweis darf nicht zugleich eine Objektkennung (BT-18) und einen Anhang enthalten."},
    {"UBL-CR-673", "BT-18", "Ein weiterer Dokumentverweis darf nicht zugleich eine Objektkennung (BT-18) und eine Beschreibung der Unterlage (BT-123) enthalten."},
    {"UBL-CR-676", "BT-89", "Zur Mandatsreferenz (BT-89) soll kein Schema (schemeID) angegeben sein."},
    {"UBL-CR-677", "BT-91", "Zur Kennung des belasteten Kontos (BT-91) soll kein Schema (schemeID) angegeben sein."},
    {"UBL-CR-678", "BT-118", "Zum Code der Umsatzsteuerkategorie (BT-95, BT-102, BT-118) soll kein Schema (schemeID) angegeben sein."},
    {"UBL-CR-679", "BT-151", "Zum Code der Umsatzsteuerkategorie einer Position (BT-151) soll kein Schema (schemeID) angegeben sein."},
    {"UBL-CR-680", "BT-91", "Die Zahlungsanweisungen sollen kein belastetes Konto enthalten; bei einer Lastschrift gehört die Kennung des belasteten Kontos (BT-91) in das Lastschriftmandat."},
});

// Rules whose assertion differs between the stylesheets that report them under one id: the
// entry applies when the official text contains `needle` and the stylesheet's rule pack path
// contains one of the '|'-separated `stylesheets` (either empty: any), checked before the table.
struct Variant {
  // An id may occur in several rows, as BR-CL-06 does. ruleText takes the first row whose
  // conditions both hold, so a row with looser conditions belongs below the stricter ones of the
  // same id.
  std::string_view id;
  // Searched as a plain, case-sensitive substring of the official text, so it must be copied from
  // there with its exact spelling. It should be a phrase that occurs in one wording of the rule
  // and not in the others, such as the list name "UNTDID 2005".
  std::string_view needle;
  // Each alternative is searched as a case-sensitive substring of the path. One with a folder in
  // it, such as "en16931-1.3.9/EN16931-CII", therefore matches only a path written with forward
  // slashes and with these two parts next to each other.
  std::string_view stylesheets;
  std::string_view field;
  std::string_view text;
};

// A rule that meets no row here falls back to the table. For BR-AF-05 with "FACTUR-X" in the path,
// the row below says that the rate must be greater than 0; with a path that has neither
// alternative, the text built from kCategories says that it must not be negative. Each id here
// also has a table entry, so there is a sentence even when the official wording changes.
constexpr std::array kVariants = std::to_array<Variant>({
    // XRechnung 3.0 accepts only the cash discount form; 2.3 also knew late-payment interest.
    {"BR-DE-18", "Skonto Zeilen", "", "BT-20", "Jede Zeile der Zahlungsbedingungen (BT-20), die mit „#“ beginnt, muss genau die Form „#SKONTO#TAGE=14#PROZENT=2.00#“ haben (wahlweise ergänzt um „BASISBETRAG=…#“), in Großbuchstaben, ohne Leerzeichen und mit einem Zeilenumbruch am Ende. Andere Zahlungsbedingungen, auch Verzugszinsen, werden ohne führendes „#“ geschrieben."},
    // UBL codes the tax point date with UNTDID 2005, CII with UNTDID 2475.
    {"BR-CL-06", "UNTDID 2005", "", "BT-8", "Der Code für das Steuerfälligkeitsdatum (BT-8) muss aus der zulässigen Auswahl der Liste UNTDID 2005 stammen (3, 35 oder 432)."},
    {"BR-CL-06", "UNTDID 2475", "", "BT-8", "Der Code für das Steuerfälligkeitsdatum (BT-8) muss aus der zulässigen Auswahl der Liste UNTDID 2475 stammen (5, 29 oder 72)."},
    // The CII stylesheets test "greater than 0" for IGIC (CEN 1.3.9 also for IPSI), whatever
    // their text says; the UBL ones test "0 or more".
    {"BR-AF-05", "", "EN16931-CII|FACTUR-X", "BT-152", "In einer Position (BG-25) der Umsatzsteuerkategorie „IGIC, Kanarische Inseln“ (L) muss der Umsatzsteuersatz (BT-152) größer als 0 sein."},
    {"BR-AF-06", "", "EN16931-CII|FACTUR-X", "BT-96", "Bei einem Nachlass auf Rechnungsebene (BG-20) der Umsatzsteuerkategorie „IGIC, Kanarische Inseln“ (L) muss der Umsatzsteuersatz (BT-96) größer als 0 sein."},
    {"BR-AF-07", "", "EN16931-CII|FACTUR-X", "BT-103", "Bei einem Zuschlag auf Rechnungsebene (BG-21) der Umsatzsteuerkategorie „IGIC, Kanarische Inseln“ (L) muss der Umsatzsteuersatz (BT-103) größer als 0 sein."},
    {"BR-AG-05", "", "en16931-1.3.9/EN16931-CII", "BT-152", "In einer Position (BG-25) der Umsatzsteuerkategorie „IPSI, Ceuta und Melilla“ (M) muss der Umsatzsteuersatz (BT-152) größer als 0 sein."},
    {"BR-AG-06", "", "en16931-1.3.9/EN16931-CII", "BT-96", "Bei einem Nachlass auf Rechnungsebene (BG-20) der Umsatzsteuerkategorie „IPSI, Ceuta und Melilla“ (M) muss der Umsatzsteuersatz (BT-96) größer als 0 sein."},
    {"BR-AG-07", "", "en16931-1.3.9/EN16931-CII", "BT-103", "Bei einem Zuschlag auf Rechnungsebene (BG-21) der Umsatzsteuerkategorie „IPSI, Ceuta und Melilla“ (M) muss der Umsatzsteuersatz (BT-103) größer als 0 sein."},
    // UBL asks for exactly one tax total with subtotals; CII for at most one in the invoice currency.
    {"PEPPOL-EN16931-R053", "Only one tax total with tax subtotals", "", "BT-110", "Die Umsatzsteuer gesamt in Rechnungswährung (BT-110) muss genau einmal angegeben sein, mit ihrer Aufschlüsselung."},
});

// The VAT category rules 01 to 10 share one pattern; they are built from these descriptions
// (the assertion texts of the categories differ only where these members say).
enum class Ids { SellerAny, SellerAndBuyer, SellerVatAndBuyerVat, SellerVat, None };
// What rules 05 to 07 say of the VAT rate: exactly 0, greater than 0, not negative, or not stated
// at all. Zero and Absent are different demands: category Z needs a rate of 0, while category O
// must have no rate.
enum class Rate { Zero, Positive, ZeroOrPositive, Absent };

// One row yields the ten rules 01 to 10 of its family and their EXTENDED counterparts. Nothing
// checks that the members of a row agree with each other, so a new category needs each of them set
// from the assertion texts. In the rows below, perRate is true exactly where exactlyOne is false:
// a category that may have several rates may also have several breakdown lines, one for each rate.
struct Category {
  // Goes into the rule id and can differ from the category code that users see: family "IC" stands
  // beside code K in the name, so its rules are BR-IC-01 and so on while the sentences speak of
  // (K).
  std::string_view family;  // the id part: "S", "AE", "IC", ...
  std::string_view name;    // German name with the code, in quotes
  bool exactlyOne;          // 01: exactly one breakdown of the category (else at least one)
  Ids ids;                  // 02 to 04
  Rate rate;                // 05 to 07
  bool perRate;             // 08 and 09 per rate, 09 computes the tax
  bool exemptionRequired;   // 10: exemption reason required (else forbidden)
};

// AF and IG carry the same name and settings, as do AG and IP: the same two categories are
// reported under two id families, and both spellings have to be found. A correction to one row of
// such a pair therefore belongs in the other as well. The quotes and the code are part of the
// name, because the sentences insert it unchanged.
constexpr std::array kCategories = std::to_array<Category>({
    {"S", "„Normalsatz“ (S)", false, Ids::SellerAny, Rate::Positive, true, false},
    {"Z", "„Nullsatz“ (Z)", true, Ids::SellerAny, Rate::Zero, false, false},
    {"E", "„steuerbefreit“ (E)", true, Ids::SellerAny, Rate::Zero, false, true},
    {"AE", "„Umkehrung der Steuerschuldnerschaft“ (AE)", true, Ids::SellerAndBuyer, Rate::Zero, false, true},
    {"IC", "„innergemeinschaftliche Lieferung“ (K)", true, Ids::SellerVatAndBuyerVat, Rate::Zero, false, true},
    {"G", "„Ausfuhr außerhalb der EU“ (G)", true, Ids::SellerVat, Rate::Zero, false, true},
    {"O", "„nicht steuerbar“ (O)", true, Ids::None, Rate::Absent, false, true},
    {"AF", "„IGIC, Kanarische Inseln“ (L)", false, Ids::SellerAny, Rate::ZeroOrPositive, true, false},
    {"AG", "„IPSI, Ceuta und Melilla“ (M)", false, Ids::SellerAny, Rate::ZeroOrPositive, true, false},
    {"IG", "„IGIC, Kanarische Inseln“ (L)", false, Ids::SellerAny, Rate::ZeroOrPositive, true, false},
    {"IP", "„IPSI, Ceuta und Melilla“ (M)", false, Ids::SellerAny, Rate::ZeroOrPositive, true, false},
});

// Pads to the two digits used in the ids: 2 gives "02", 10 gives "10". The callers pass 2 to 7.
std::string number2(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Writes the rules of one category into the table by assignment, so an id that is already there is
// replaced without notice. The ids of two categories cannot meet as long as their families differ,
// because the family is part of each key. For family "AE" the keys run from "BR-AE-01" to
// "BR-AE-10", followed by those starting with "BR-FXEXT-AE-".
void addCategoryRules(std::map<std::string, GermanRuleText, std::less<>>& table, const Category& c) {
  const std::string name(c.name);
  const std::string prefix = "BR-" + std::string(c.family) + "-";
  // Rule 01 ties the categories used in the invoice to the breakdown. A category with several
  // rates, such as S with 19 % and 7 %, has a line for each rate, so only "at least one" can be
  // asked there; the other categories allow exactly one line.
  table[prefix + "01"] = {"Enthält die Rechnung eine Position, einen Nachlass oder einen Zuschlag der Umsatzsteuerkategorie " +
                              name + ", muss die Umsatzsteueraufschlüsselung (BG-23) " +
                              (c.exactlyOne ? "genau eine" : "mindestens eine") + " Zeile dieser Kategorie enthalten.",
                          "BT-118"};
  // The order is fixed by the rule numbers: line, allowance and charge are rules 02, 03 and 04.
  // These phrases are in the accusative because they follow "Enthält die Rechnung"; the places
  // further down need the dative and so have their own array.
  const char* subjects[] = {"eine Position (BG-25)", "einen Nachlass auf Rechnungsebene (BG-20)",
                            "einen Zuschlag auf Rechnungsebene (BG-21)"};
  // Builds rules 02 to 04, which share their demand and differ only in what triggers it. The
  // sentence is put together from the trigger and one of the five endings below.
  for (int k = 0; k < 3; ++k) {
    std::string text = "Enthält die Rechnung " + std::string(subjects[k]) + " der Umsatzsteuerkategorie " + name + ", ";
    // There is no default case: an enumerator added to Ids without a case here would leave a
    // sentence that breaks off after the comma. Each ending brings its own verb, "muss", "müssen"
    // or "dürfen", because the number of things demanded differs.
    switch (c.ids) {
      // One of the three is enough, and the seller's tax number (BT-32) counts. This is the widest
      // of the demands on the seller.
      case Ids::SellerAny:
        text += "muss die USt-IdNr. des Verkäufers (BT-31), seine Steuernummer (BT-32) oder die USt-IdNr. seines "
                "Steuervertreters (BT-63) angegeben sein.";
        break;
      // Adds the buyer to the demand: since the buyer owes the tax under the reverse charge, he
      // has to be identified too, by VAT id or by registration number.
      case Ids::SellerAndBuyer:
        text += "müssen die USt-IdNr. (BT-31) oder Steuernummer (BT-32) des Verkäufers oder die USt-IdNr. seines "
                "Steuervertreters (BT-63) sowie die USt-IdNr. (BT-48) oder Registernummer (BT-47) des Käufers angegeben "
                "sein.";
        break;
      // Stricter than the case above on both sides: neither the seller's tax number nor the
      // buyer's registration number is accepted, only VAT ids, which an intra-Community supply
      // depends on.
      case Ids::SellerVatAndBuyerVat:
        text += "müssen die USt-IdNr. des Verkäufers (BT-31) oder seines Steuervertreters (BT-63) sowie die USt-IdNr. des "
                "Käufers (BT-48) angegeben sein.";
        break;
      // Like the previous case for the seller, but without a demand on the buyer, who in an export
      // sits outside the EU and need not have a VAT id.
      case Ids::SellerVat:
        text += "muss die USt-IdNr. des Verkäufers (BT-31) oder seines Steuervertreters (BT-63) angegeben sein.";
        break;
      // Turns the demand round: here the VAT ids must be absent, so a finding under these rules
      // asks the user to remove a value, not to add one.
      case Ids::None:
        text += "dürfen weder die USt-IdNr. des Verkäufers (BT-31) noch die seines Steuervertreters (BT-63) oder des "
                "Käufers (BT-48) angegeben sein.";
        break;
    }
    // k = 0, 1, 2 gives the numbers 02, 03, 04; for AE and k = 1 the key is "BR-AE-03". All three
    // point to BT-31, also where the sentence names the buyer's ids or forbids the number, since a
    // rule text carries a single field.
    table[prefix + number2(2 + k)] = {text, "BT-31"};
  }
  // Line, allowance, charge again, this time in the dative and at the start of the sentence. The
  // array runs in parallel with the rate terms below; a change of order in one of them would
  // attach a rate term to the wrong kind of item.
  const char* places[] = {"In einer Position (BG-25)", "Bei einem Nachlass auf Rechnungsebene (BG-20)",
                          "Bei einem Zuschlag auf Rechnungsebene (BG-21)"};
  // Each kind of item has its own term for the VAT rate: BT-152 at a line, BT-96 at an allowance
  // and BT-103 at a charge on document level.
  const char* rates[] = {"BT-152", "BT-96", "BT-103"};
  // Builds rules 05 to 07 in the same order of items as rules 02 to 04.
  for (int k = 0; k < 3; ++k) {
    const std::string rate = std::string("Umsatzsteuersatz (") + rates[k] + ")";
    std::string text = std::string(places[k]) + " der Umsatzsteuerkategorie " + name + " ";
    // As with the ids above there is no default, so a new Rate enumerator needs a case here or its
    // sentence has no predicate.
    switch (c.rate) {
      case Rate::Zero: text += "muss der " + rate + " 0 sein."; break;
      case Rate::Positive: text += "muss der " + rate + " größer als 0 sein."; break;
      case Rate::ZeroOrPositive: text += "darf der " + rate + " nicht negativ sein."; break;
      case Rate::Absent: text += "darf kein " + rate + " angegeben sein."; break;
    }
    // Unlike rules 02 to 04, the field changes with the item. For category O and k = 1 the key is
    // "BR-O-06", the sentence says that an allowance must have no VAT rate (BT-96), and the field
    // is BT-96.
    table[prefix + number2(5 + k)] = {text, std::string(rates[k])};
  }
  // Rule 08 checks the taxable amount. With several rates it has to add up within each of them, so
  // perRate changes the sentence in two places: "je Steuersatz (BT-119)" near the start and "und
  // dieses Steuersatzes" near the end. The conditionals need their parentheses, because + binds
  // more tightly than ?: and would otherwise become part of the condition.
  table[prefix + "08"] = {"Der Steuerbasisbetrag (BT-116) der Umsatzsteuerkategorie " + name +
                              (c.perRate ? " muss je Steuersatz (BT-119)" : " muss") +
                              " der Summe der Nettobeträge der Positionen (BT-131) abzüglich der Nachlässe (BT-92) und "
                              "zuzüglich der Zuschläge (BT-99) dieser Kategorie" +
                              (c.perRate ? " und dieses Steuersatzes" : "") + " entsprechen.",
                          "BT-116"};
  // Rule 09 checks the tax amount. Categories with perRate have a rate that can be above 0, so the
  // amount is a product, for example 100.00 at 19 % gives 19.00. For the others the amount can
  // only be 0, and the sentence says so instead of describing a calculation.
  table[prefix + "09"] = {c.perRate ? "Der Steuerbetrag (BT-117) der Umsatzsteuerkategorie " + name +
                                          " muss dem Steuerbasisbetrag (BT-116) mal Steuersatz (BT-119) entsprechen."
                                    : "Der Steuerbetrag (BT-117) der Umsatzsteuerkategorie " + name + " muss 0 sein.",
                          "BT-117"};
  // Rule 10 either demands or forbids an exemption reason, and the field follows: BT-121, the
  // code, where a reason must be added, and BT-120, the text, where one must go. The sentence
  // names both terms in either case, since code or text alone is enough to meet the demand or to
  // break the ban.
  table[prefix + "10"] = {c.exemptionRequired ? "Eine Zeile der Umsatzsteueraufschlüsselung mit der Kategorie " + name +
                                                    " muss einen Befreiungsgrund als Code (BT-121) oder als Text (BT-120) "
                                                    "enthalten."
                                              : "Eine Zeile der Umsatzsteueraufschlüsselung mit der Kategorie " + name +
                                                    " darf keinen Befreiungsgrund (BT-120, BT-121) enthalten.",
                          c.exemptionRequired ? "BT-121" : "BT-120"};

  // FeRD EXTENDED restates 01 and 08 (and 09 for S) with a rounding tolerance and logistics fees.
  const std::string fx = "BR-FXEXT-" + std::string(c.family) + "-";
  // The EXTENDED form asks for "eine Zeile" whatever exactlyOne says, and it speaks of ordinary
  // lines, because this profile also knows subtotal and other lines that do not count here.
  table[fx + "01"] = {"Enthält die Rechnung eine gewöhnliche Position, einen Nachlass, einen Zuschlag oder eine "
                      "Logistikgebühr der Umsatzsteuerkategorie " +
                          name + ", muss die Umsatzsteueraufschlüsselung (BG-23) eine Zeile dieser Kategorie enthalten.",
                      "BT-118"};
  // Kept in a variable because several ids share this text. The tolerance grows with the number of
  // amounts added: with 5 lines and 1 allowance of the category, the taxable amount may differ
  // from the sum by up to 0.06.
  const GermanRuleText tolerance{"Der Steuerbasisbetrag (BT-116) der Umsatzsteuerkategorie " + name +
                                     (c.perRate ? " darf je Steuersatz (BT-119)" : " darf") +
                                     " von der Summe der Nettobeträge der Positionen (BT-131) abzüglich der Nachlässe "
                                     "(BT-92) und zuzüglich der Zuschläge (BT-99) und Logistikgebühren dieser Kategorie "
                                     "höchstens um 0,01 je Betrag abweichen.",
                                 "BT-116"};
  // 08b and 08rev also group by the exemption reason (BT-120, BT-121) where the category has one.
  const GermanRuleText grouped =
      c.family == "Z" ? tolerance
                      : GermanRuleText{"Der Steuerbasisbetrag (BT-116) der Umsatzsteuerkategorie " + name +
                                           (c.perRate ? " darf je Steuersatz (BT-119) und" : " darf") +
                                           " je Befreiungsgrund (BT-120, BT-121) von der Summe der Nettobeträge der "
                                           "Positionen (BT-131) abzüglich der Nachlässe (BT-92) und zuzüglich der "
                                           "Zuschläge (BT-99) und Logistikgebühren dieser Kategorie und dieses "
                                           "Befreiungsgrunds höchstens um 0,01 je Betrag abweichen.",
                                       "BT-116"};
  // The earlier EXTENDED (Factur-X 1.07) has 08 and 09 without suffix: the tolerance alone.
  table[fx + "08"] = tolerance;
  // The suffixed ids "08ini", "08b" and "08rev" stand beside the plain "08", so that the reports
  // of both editions of the profile find a text. The lookup compares whole ids and would not get
  // from "08ini" to "08" by itself.
  table[fx + "08ini"] = tolerance;
  // For category K the key is "BR-FXEXT-IC-08b", and its text asks for the sum for each exemption
  // reason. Two breakdown lines of one category with different reasons are thus compared with
  // their own lines only, not with the total of the category.
  table[fx + "08b"] = grouped;
  // Shares the wording of 08b, because both ids stand for the comparison within one exemption
  // reason.
  table[fx + "08rev"] = grouped;
  // Only family S gets a rule 09 with a tolerance. For the other families no such id is in the
  // table, and their plain rule 09 under "BR-" applies as built above.
  if (c.family == "S") {
    table["BR-FXEXT-S08b"] = grouped;  // the id as FeRD spells it
    // Works like rule 09 of the core rules but allows for rounding: the tax may be off by 0.01 for
    // each amount that went into it, where the core text expects the product itself.
    const GermanRuleText tax{"Der Steuerbetrag (BT-117) der Umsatzsteuerkategorie " + name +
                                 " darf je Steuersatz vom Steuerbasisbetrag (BT-116) mal Steuersatz (BT-119) höchstens "
                                 "um 0,01 je Betrag abweichen.",
                             "BT-117"};
    // Both spellings, with and without the suffix "b", lead to the same text, as with rule 08.
    table[fx + "09"] = tax;
    table[fx + "09b"] = tax;
  }
}

// The transparent comparator std::less<> lets find() take a string_view, so a lookup does not have
// to build a std::string first. The map's type must keep it, or the lookup in businessRuleText no
// longer compiles.
const std::map<std::string, GermanRuleText, std::less<>>& table() {
  // A static local variable is initialised once, even when several threads arrive at the same
  // time, and the map is not changed after that. It is created with new and not deleted, so it
  // stays usable while other static objects are being destroyed at program exit.
  static const auto* built = [] {
    auto* t = new std::map<std::string, GermanRuleText, std::less<>>();
    // The built rules go in first and the handwritten ones second. A row in kEntries with the id
    // of a category rule would therefore replace the built sentence, which is the way to word a
    // single category rule differently.
    for (const Category& c : kCategories) addCategoryRules(*t, c);
    // Mind the order: Entry holds the field before the text, while GermanRuleText takes the text
    // first. If kEntries held an id twice, the later row would win without any message.
    for (const Entry& e : kEntries) (*t)[std::string(e.id)] = {std::string(e.text), std::string(e.field)};
    return t;
  }();
  // The reference stays valid until the program ends, so callers may hold on to it and to
  // iterators into the map.
  return *built;
}

// Ids that start with one of these prefixes may fall back to a sentence derived from the official
// text. The size must equal the number of prefixes: with a larger size the remaining elements
// would be empty strings, and an empty prefix matches each rule id.
constexpr std::array<std::string_view, 6> kGenericFamilies = {"CII-SR-", "CII-DT-", "UBL-SR-", "UBL-CR-", "UBL-DT-",
                                                               "FX-SCH-A-"};

// "SpecifiedTransactionID" → "Specified Transaction ID".
std::string spacedWords(std::string_view name) {
  // Element names reach the user in this spaced form. Only ASCII capitals open a new word; other
  // characters are copied as they are, so a name without inner capitals comes back unchanged.
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool upper = c >= 'A' && c <= 'Z';
    if (upper && i > 0) {
      const char prev = name[i - 1];
      // Digits count as lower case here, so a capital after a digit starts a new word, while the
      // digit itself stays attached to the word before it.
      const bool prevLower = (prev >= 'a' && prev <= 'z') || (prev >= '0' && prev <= '9');
      const bool nextLower = i + 1 < name.size() && name[i + 1] >= 'a' && name[i + 1] <= 'z';
      const bool prevUpper = prev >= 'A' && prev <= 'Z';
      // The second condition keeps abbreviations together and still splits them from the word that
      // follows. In "UBLExtensions", B and L are followed by capitals and get no space; E comes
      // after the capital L and before the small x, so the result is "UBL Extensions". In "ID"
      // nothing follows the D, so it stays whole.
      if (prevLower || (prevUpper && nextLower)) out += ' ';
    }
    out += c;
  }
  return out;
}

// The official text without its "[ID]-" prefix.
std::string_view withoutIdPrefix(std::string_view text) {
  // "[CII-SR-001]-Name should" first loses everything up to and including the bracket, then the
  // hyphen. Without a closing bracket the text is kept whole, so that no wording is lost. The
  // hyphen is removed in a loop together with blanks, which also covers forms such as "] - ".
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close != std::string_view::npos) text.remove_prefix(close + 1);
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '-')) text.remove_prefix(1);
  // The result is a view into the caller's text and is valid only as long as that text is;
  // genericText copies it at once.
  return text;
}

// Official texts misspell a few element names or name a group loosely; the sentence names the
// element as the schema spells it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kSchemaSpellings = {{
    {"languageLocalID", "languageLocaleID"},
    {"Xpath", "XPath"},
    {"DocumenDescription", "DocumentDescription"},
    {"Descriprion", "Description"},
    {"CalulationSequenceNumeric", "CalculationSequenceNumeric"},
    {"External", "ExternalReference"},
    {"ValidationPeriod", "ValidityPeriod"},
    {"IssuerNumberID", "IssueNumberID"},
    {"PayerSpecifiedDebtorFincancialInstitution", "PayerSpecifiedDebtorFinancialInstitution"},
    {"extensions", "UBLExtensions"},
    {"PrimaryAccountNumber", "PrimaryAccountNumberID"},
}};

// Compares whole words, case included, so the entry "External" leaves "ExternalReference" alone.
// It has to run before a word is tested for the shape of an element: "extensions" starts with a
// small letter and passes that test only as "UBLExtensions". Words without an entry are returned
// as they are.
std::string schemaSpelling(std::string_view word) {
  for (const auto& [loose, exact] : kSchemaSpellings) {
    if (word == loose) return std::string(exact);
  }
  return std::string(word);
}

// Written as a range test and not with std::isupper, which depends on the locale and is undefined
// for negative char values, such as the bytes of umlauts in UTF-8 on platforms where char is
// signed.
bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }

// "InvoicePeriod", "ID": a name as the schemas write elements. `compound` asks for at least two
// capitals, which tells an element named in running English ("ApplicableTradeTax") from a word
// of the sentence ("Only", "Invoice").
bool looksLikeElement(std::string_view word, bool compound) {
  // Element names start with a capital. This already turns away small words such as "shall" or
  // "of" and attribute names such as "schemeID".
  if (word.empty() || !isUpperAscii(word.front())) return false;
  std::size_t capitals = 0;
  for (char c : word) {
    // A single other character rules the word out, so quotes, a trailing full stop or a hyphen
    // keep a fragment of the sentence from being shown as an element. "BT-109" fails here because
    // of its hyphen.
    if (!(isUpperAscii(c) || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    capitals += isUpperAscii(c) ? 1 : 0;
  }
  // With compound set, "ApplicableTradeTax" passes with three capitals and "ID" with two, while
  // "Only" and "Invoice" have one and fail.
  return !compound || capitals >= 2;
}

// "schemeID": an attribute name.
bool looksLikeAttribute(std::string_view word) {
  // A small first letter and at least one capital are needed. "schemeID" and "listID" qualify,
  // whereas "of", "the" and also a one-word attribute such as "name" do not, since they look like
  // ordinary English words.
  if (word.empty() || !(word.front() >= 'a' && word.front() <= 'z')) return false;
  // The cast to unsigned char is needed because std::isalnum is undefined for negative values,
  // which the bytes of non-ASCII characters can have.
  return std::any_of(word.begin(), word.end(), isUpperAscii) &&
         std::all_of(word.begin(), word.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Blank and slash both separate, so "InvoicePeriod/StartTime" and "InvoicePeriod StartTime" give
// the same two words. Runs of separators add no empty words; attributeOfWords relies on this when
// it reads the first character of each part.
std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '/') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified content, so the clear() is what makes the next word
      // start empty.
      word.clear();
    } else {
      word += c;
    }
  }
  // The last word has no separator behind it and would be dropped without this line.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// What an English subject names: elements outermost first, and an attribute of the last one.
struct Subject {
  // Can be empty when the text names an attribute without its element. A subject made by subjectOf
  // has at least one element or an attribute.
  std::vector<std::string> elements;
  // Kept apart from the elements because the sentence needs another noun for it, "Das Attribut"
  // instead of "Das Element".
  std::optional<std::string> attribute;
};

// The subject as element names ("InvoicePeriod StartTime", "DefinedTradeContact of
// SellerTradeParty", "ID schemeID"); nullopt when a word of it is not one, so that no sentence
// calls "An Invoice" or "Only one ..." an element.
std::optional<Subject> subjectOf(std::string_view text, bool compound) {
  // All the words have to be accounted for: a single one that is neither element nor attribute
  // makes the whole subject unusable, and the caller then words its sentence without naming an
  // element.
  std::vector<std::string> words = splitWords(text);
  // "DefinedTradeContact of SellerTradeParty" puts the inner element first, so the two names are
  // swapped to get the outermost first, and "of" is dropped. The new list is complete before the
  // assignment replaces the old words, so reading from words on the right-hand side works. Longer
  // chains with "of" are not reordered and fail at the small word.
  if (words.size() == 3 && words[1] == "of") words = {words[2], words[0]};
  Subject subject;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The spelling is corrected before the tests below, because for some words the correction
    // decides whether they pass.
    const std::string word = schemaSpelling(words[i]);
    // An attribute is accepted in the last place only, where it belongs to the element before it,
    // as in "ID schemeID". Anywhere earlier it goes on to the element test and fails on its small
    // first letter.
    if (i + 1 == words.size() && looksLikeAttribute(word)) {
      subject.attribute = word;
    } else if (looksLikeElement(word, compound && words.size() > 1)) {
      // The demand for two capitals is dropped when the subject is a single word, so "Note" alone
      // is an element. In "An Invoice" both words have one capital, and with compound set the
      // subject is refused.
      subject.elements.push_back(word);
    } else {
      return std::nullopt;
    }
  }
  // Reached with nothing collected when the text was empty or held only separators; a sentence
  // about an element without a name would make no sense.
  if (subject.elements.empty() && !subject.attribute) return std::nullopt;
  return subject;
}

// "Das Element „Invoice Period › Start Time“" or "Das Attribut „schemeID“ an „ID“".
std::string subjectWords(const Subject& subject) {
  // The elements are joined from the outside inwards with " › ", each split into words. The
  // attribute keeps its spelling from the file, so "schemeID" is not turned into "scheme ID".
  std::string path;
  for (const std::string& e : subject.elements) path += (path.empty() ? "" : " › ") + spacedWords(e);
  // This branch expects at least one element. For {InvoicePeriod, StartTime} the result is "Das
  // Element „Invoice Period › Start Time“"; the caller adds the predicate and the full stop.
  if (!subject.attribute) return "Das Element „" + path + "“";
  return "Das Attribut „" + *subject.attribute + "“" + (path.empty() ? "" : " an „" + path + "“");
}

// The first business term or group the text names in brackets ("(BT-109)").
std::string namedTerm(std::string_view text) {
  // The brackets are part of the pattern: "(BT-109)" is found, but "BT-109" in running text or a
  // list such as "(BT-31, BT-32)" is not. The expression is static because compiling it is costly
  // compared with the search.
  static const std::regex term(R"(\((B[TG]-[0-9]+)\))");
  std::match_results<std::string_view::const_iterator> m;
  // The match holds iterators into the text, so the term is copied out by str() before it leaves
  // the function.
  if (std::regex_search(text.begin(), text.end(), m, term)) return m[1].str();
  return {};
}

// What an English rule says about its subject, as a German predicate; empty when unclear.
std::string predicateOf(std::string_view rest) {
  // All the tests below are case-sensitive substring searches, and the first hit decides. Their
  // order is therefore part of the result.
  const auto has = [&](std::string_view words) { return rest.find(words) != std::string_view::npos; };
  // Bans come first, because a ban may also contain one of the words tested further down, such as
  // "required", and would then be turned into a demand.
  if (has("not be present") || has("not be used") || has("not used") || has("not include") || has("never")) {
    return "ist an dieser Stelle nicht vorgesehen";
  }
  // From "must occur exactly 1 times." this takes "exactly" and answers "muss genau einmal
  // vorkommen". The number itself is not read, so a rule with another count needs its own row in
  // kEntries, which is looked up before this function comes into play.
  if (has("exactly") || has("one and only one")) return "muss genau einmal vorkommen";
  if (has("at least")) return "muss mindestens einmal vorkommen";
  if (has("maximum") || has("at most")) return "darf höchstens einmal vorkommen";
  if (has("required")) return "muss hier angegeben sein";
  // "shall be 'VAT'": a fixed value.
  static const std::regex fixed(R"(\b(?:shall|should|must) be '([A-Za-z0-9 ]+)'\.?\s*$)");
  std::match_results<std::string_view::const_iterator> m;
  // The pattern needs the verb, so callers must pass it along with what follows. "shall be 'VAT'"
  // gives "muss den Wert „VAT“ haben". It is tied to the end of the text: when more words follow
  // the quoted value, the value may depend on a condition, and the rule counts as unclear.
  if (std::regex_search(rest.begin(), rest.end(), m, fixed)) return "muss den Wert „" + m[1].str() + "“ haben";
  return {};
}

// "Scheme agency name", "Unit code list identifier", "CharacterSetCode": an attribute named in
// English words, as the schemas spell it (schemeAgencyName, unitCodeListID, characterSetCode).
std::string attributeOfWords(std::string_view words) {
  // Works word by word: the first word starts small, later ones start with a capital, and the
  // abbreviations are set in capitals. "Unit code list identifier" becomes unit + Code + List + ID
  // = "unitCodeListID".
  const std::vector<std::string> parts = splitWords(words);
  std::string name;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string part = parts[i];
    // The small-letter copy serves only for the comparisons. The part itself keeps its inner
    // capitals, which is why the single word "CharacterSetCode" ends as "characterSetCode" and not
    // as "charactersetcode".
    std::string lower = part;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "identifier" and "id" both become "ID", in whatever case they were written, because the
    // schemas shorten the word in attribute names.
    if (lower == "identifier" || lower == "id") {
      part = "ID";
    } else if (lower == "uri" && parts.size() > 1) {
      part = "URI";
    } else if (i > 0) {
      part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
    }
    // Only the first character is lowered, and a leading "ID" is left alone so that it does not
    // turn into "iD".
    if (i == 0 && part != "ID") part[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(part[0])));
    name += part;
  }
  // Corrects the finished name, not the single words: "Language local identifier" first gives
  // "languageLocalID", which the spelling table turns into "languageLocaleID".
  return schemaSpelling(name);
}

// A sentence about a subject that is no element: the business term the text names, else the
// place of the finding.
GermanRuleText neutralText(std::string_view text, std::string predicate) {
  // fieldLabel is asked only when the text names a term. An empty label, whether for lack of a
  // term or of a name for it, means below that no term can be shown.
  const std::string field = namedTerm(text);
  const std::string label = field.empty() ? std::string() : fieldLabel(field);
  if (predicate.empty()) {
    // With no predicate from the caller, a wording with "shall have" or "shall contain" is read as
    // a demand for the named term. This needs a label: without one, "must be stated" would not
    // tell the user what to add, so the general statement about the syntax is used.
    const bool demands = text.find(" shall have ") != std::string_view::npos ||
                         text.find(" shall contain ") != std::string_view::npos;
    predicate = demands && !label.empty() ? "muss angegeben sein" : "entspricht nicht den Regeln der Rechnungssyntax";
  }
  // Only this branch returns a field. A text with "(BT-109)" thus yields both a sentence with the
  // label of that term and the id BT-109 to attach the finding to.
  if (!label.empty()) return {"Die Angabe „" + label + "“ " + predicate + ".", field};
  // Compares with the very literal set above, so both must be changed together; sentence() in
  // genericText uses the same words. The general predicate gets a sentence about the invoice,
  // because "Diese Angabe" would point at nothing in particular.
  if (predicate == "entspricht nicht den Regeln der Rechnungssyntax") {
    return {"Die Rechnung entspricht an dieser Stelle nicht den Regeln der Rechnungssyntax.", ""};
  }
  return {"Diese Angabe " + predicate + ".", ""};
}

// The patterns run from the specific to the general, and the first that fits returns. The order
// matters because the last one, a few words before a verb, also fits texts that an earlier pattern
// understands better. Each path ends in some sentence, even for an empty official text.
GermanRuleText genericText(std::string_view officialText) {
  // A copy, because the match object further down stores iterators into the string: it must
  // outlive the matches and must not change once the searches have begun.
  std::string text(withoutIdPrefix(officialText));
  // "InformationNoteshould not be present": the verb glued to the element's name.
  static const std::regex glued(R"(^([A-Z][a-z0-9]+[A-Z][A-Za-z0-9]*?)(should|shall|must) )");
  // Puts the blank back: "InformationNoteshould not be present" becomes "InformationNote should
  // not be present". The pattern asks for a second capital inside the name, so an ordinary word
  // that happens to end in such a verb is not cut. Only the first place is replaced.
  text = std::regex_replace(text, glued, "$1 $2 ", std::regex_constants::format_first_only);
  // Shared by all the searches below; each search overwrites the groups of the one before, so
  // groups must be read before the next search starts.
  std::smatch m;
  // FeRD: "Element 'ram:X' must occur exactly 1 times." and the like.
  static const std::regex element(R"(^Element '(?:[A-Za-z]+:)?([A-Za-z0-9]+)' (.*)$)");
  // Accepts the name with or without quotes and with or without "Attribute" in front, but the @ is
  // required. Names without it are left to the next pattern.
  static const std::regex attribute(R"(^(?:Attribute )?'?@([A-Za-z]+)'? (.*)$)");
  // For attributes described in words, such as "Scheme agency name attribute should not be
  // present". It has to be tried before the general pattern at the end, which would take
  // "attribute" as part of the subject and then find no element in it.
  static const std::regex namedAttribute(R"(^([A-Za-z][A-Za-z ]*?) attribute (should|shall|must)\b(.*)$)");
  static const std::regex onlyTerm(R"(^Only one (B[TG]-[0-9]+) element is allowed)");
  // The namespace prefix and the @ are optional and stay outside the group, so 'ram:TypeCode' and
  // '@listID' give "TypeCode" and "listID".
  static const std::regex value(R"(^Value of '(?:[A-Za-z]+:)?@?([A-Za-z0-9]+)' is not allowed)");
  // The article before the name and anything from " or " on are left out of the group, so that
  // only the first name is shown. Blanks and slashes may occur within it, since a whole path can
  // be named.
  static const std::regex ublInclude(
      R"(^A UBL (?:invoice|credit note) (?:should|shall) not include (?:the |an? )?([A-Za-z][A-Za-z0-9 /]*?)(?: or .*)?\.?$)");
  // The group is lazy and ends at the first verb, so a second "shall" later in the sentence does
  // not become part of the name.
  static const std::regex only(R"(^Only one (.*?) (should|shall|must|may)\b(.*)$)");
  // The most general pattern: letters, digits and blanks from the start up to a verb. Whether
  // these words are element names is decided afterwards by subjectOf, not by the pattern.
  static const std::regex words(R"(^([A-Za-z][A-Za-z0-9 ]*?) (should|shall|must|may)\b(.*)$)");

  // Common end of most branches. Without a subject the text goes to neutralText, which may still
  // find a business term; with one, the field stays empty, since a schema element is not mapped to
  // a term here. An unclear predicate becomes the general statement that the syntax rules are not
  // met.
  const auto sentence = [&](const std::optional<Subject>& subject, std::string predicate) {
    if (!subject) return neutralText(text, std::move(predicate));
    if (predicate.empty()) predicate = "entspricht nicht den Regeln der Rechnungssyntax";
    return GermanRuleText{subjectWords(*subject) + " " + predicate + ".", ""};
  };

  // "Element 'ram:ID' must occur exactly 1 times." gives the subject ID, with the prefix removed
  // by the pattern, and the predicate from "must occur exactly 1 times.", together "Das Element
  // „ID“ muss genau einmal vorkommen."
  if (std::regex_search(text, m, element)) return sentence(Subject{{m[1].str()}, std::nullopt}, predicateOf(m[2].str()));
  if (std::regex_search(text, m, attribute)) return sentence(Subject{{}, m[1].str()}, predicateOf(m[2].str()));
  // Returns its own sentence, because the subject here is the value and not the element, and the
  // wording already says what is wrong.
  if (std::regex_search(text, m, value)) {
    return {"Der Wert von „" + spacedWords(m[1].str()) + "“ ist hier nicht zulässig.", ""};
  }
  if (std::regex_search(text, m, ublInclude)) {
    // Here a single capital is enough for each word, as the pattern has already cut off the
    // English around the name. "InvoiceLine Note" is accepted and shown as "Invoice Line › Note";
    // with compound set, "Note" would have spoilt it.
    return sentence(subjectOf(m[1].str(), false), "ist in einer E-Rechnung nach EN 16931 nicht vorgesehen");
  }
  if (std::regex_search(text, m, onlyTerm)) {
    // When the term has no label, control goes on to the patterns below instead of printing a
    // sentence with an empty name.
    if (std::string label = fieldLabel(m[1].str()); !label.empty()) {
      return {"Die Angabe „" + label + "“ darf nur einmal vorkommen.", m[1].str()};
    }
  }
  // The predicate is fixed by the opening "Only one", so the verb and the rest are not looked at.
  // With compound set, a subject of ordinary words is refused and the text ends in neutralText,
  // with this same predicate.
  if (std::regex_search(text, m, only)) return sentence(subjectOf(m[1].str(), true), "darf nur einmal vorkommen");
  if (std::regex_search(text, m, namedAttribute)) {
    // The verb is put back in front of the rest, because the pattern for fixed values in
    // predicateOf starts with it.
    std::string predicate = predicateOf(m[2].str() + m[3].str());
    // A "should not" that predicateOf does not know by its verb is still read as a ban. The text
    // must continue with " not" directly after the verb; a "not" further on may belong to a
    // condition.
    if (predicate.empty() && m[2].str() == "should" && m[3].str().find(" not") == 0) {
      predicate = "ist an dieser Stelle nicht vorgesehen";
    }
    return sentence(Subject{{}, attributeOfWords(m[1].str())}, predicate);
  }
  if (std::regex_search(text, m, words)) {
    std::string predicate = predicateOf(m[2].str() + m[3].str());
    // Applies the same reading of "should not" as for attributes. For "shall not" and "must not"
    // with an unknown verb the predicate stays empty and the general statement is used.
    if (predicate.empty() && m[2].str() == "should" && m[3].str().find(" not") == 0) {
      predicate = "ist an dieser Stelle nicht vorgesehen";
    }
    // compound is set because the words come from running English: "Invoice shall ..." is a single
    // word and passes, while "Each Invoice shall ..." is refused and handled by neutralText.
    return sentence(subjectOf(m[1].str(), true), predicate);
  }
  return neutralText(text, {});
}

}  // namespace

// Knows only the table and not the variants, since it has neither official text nor stylesheet to
// tell them apart. For an id with variants it thus gives the general wording. The result is a
// copy; an unknown id, also an empty one, gives nullopt.
std::optional<GermanRuleText> businessRuleText(std::string_view ruleId) {
  const auto& t = table();
  if (const auto it = t.find(ruleId); it != t.end()) return it->second;
  return std::nullopt;
}

// Compares the start of the id, case included. An id shorter than a prefix does no harm: substr
// shortens to what is there, and the comparison fails.
bool isGenericRuleFamily(std::string_view ruleId) {
  return std::any_of(kGenericFamilies.begin(), kGenericFamilies.end(),
                     [&](std::string_view f) { return ruleId.substr(0, f.size()) == f; });
}

namespace {

// Tries the alternatives from left to right. For "EN16931-CII|FACTUR-X" the bar is at 11, so the
// first 11 characters are searched, then 12 are removed and "FACTUR-X" remains. An empty
// alternative, as left by a bar at the end of the list, would be found in each path.
bool containsOneOf(std::string_view text, std::string_view alternatives) {
  while (true) {
    const std::size_t bar = alternatives.find('|');
    // Comes before the test for the last round, so the final alternative is searched too: without
    // a bar, substr takes the whole rest.
    if (text.find(alternatives.substr(0, bar)) != std::string_view::npos) return true;
    if (bar == std::string_view::npos) return false;
    alternatives.remove_prefix(bar + 1);
  }
}

// The variants have to be asked first, because their ids are in the table as well and the table
// would otherwise answer for them. BR-DE-18 with "Skonto Zeilen" in its official text gets the
// stricter wording; without these words it gets the one that also mentions late-payment interest.
std::optional<GermanRuleText> ruleText(std::string_view ruleId, std::string_view officialText,
                                       std::string_view stylesheet) {
  for (const Variant& v : kVariants) {
    if (v.id == ruleId && officialText.find(v.needle) != std::string_view::npos &&
        (v.stylesheets.empty() || containsOneOf(stylesheet, v.stylesheets))) {
      return GermanRuleText{std::string(v.text), std::string(v.field)};
    }
  }
  return businessRuleText(ruleId);
}

}  // namespace

// The more precise source goes first at each step: own text for the id, then own text for the id
// in brackets, and the derived sentence last. The derived one is only as good as the official
// wording, so a row in kEntries takes precedence over it without any change here.
std::optional<GermanRuleText> germanRuleText(std::string_view ruleId, std::string_view officialText,
                                             std::string_view stylesheet) {
  // Syntax rules with their own row, such as CII-SR-119, end here and do not reach the patterns,
  // although their family is a generic one.
  if (auto entry = ruleText(ruleId, officialText, stylesheet)) return entry;
  // A business rule without an entry gives nullopt, so the caller can tell that there is no German
  // text, instead of receiving a vague sentence in its place. "SCHEMATRON" and an empty id name no
  // particular rule, so for them the official text is the only source and is read below.
  if (!isGenericRuleFamily(ruleId) && ruleId != "SCHEMATRON" && !ruleId.empty()) return std::nullopt;
  // FeRD restates business rules under its own ids, with the rule's code in brackets in front.
  std::size_t start = 0;
  while (start < officialText.size() && officialText[start] == ' ') ++start;
  // Only a bracket at the start, after blanks, is taken as a rule id. Brackets later in the text
  // belong to the sentence and are not looked at.
  if (start < officialText.size() && officialText[start] == '[') {
    const std::size_t close = officialText.find(']', start);
    if (close != std::string_view::npos) {
      // With the id "FX-SCH-A-1" and a text starting with "[BR-CO-10]", the inner id "BR-CO-10"
      // finds the sentence on the sum of the line amounts. The variants are considered for it too,
      // with the same text and stylesheet. An inner id without an entry falls through to the
      // derived sentence.
      if (auto entry = ruleText(officialText.substr(start + 1, close - start - 1), officialText, stylesheet)) {
        return entry;
      }
    }
  }
  return genericText(officialText);
}

// The ids come in the byte order of the map, each once, so "BR-DE-10" stands before "BR-DE-2". The
// list includes the rules built from kCategories; the variants add nothing to it, because their
// ids are in the table already.
std::vector<std::string> businessRuleIds() {
  std::vector<std::string> ids;
  for (const auto& [id, text] : table()) ids.push_back(id);
  return ids;
}

}  // namespace quittel::validation
