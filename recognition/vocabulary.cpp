#include "recognition/vocabulary.hpp"

#include "recognition/values.hpp"

namespace quittel::recognition {

const std::vector<LabelVocabulary>& labelVocabularies() {
  static const std::vector<LabelVocabulary> tables = {
      {"number",
       {"rechnungsnummer", "rechnungsnr", "rechnungnr", "rechnungsno", "rechnungno", "renr", "renummer", "rnr",
        "rechnungnummer", "belegnummer", "belegnr", "nummerderrechnung", "gutschriftnummer", "gutschriftnr",
        "rechnungsid"},
       {"invoiceno", "invoicenumber", "invoicenr"},
       {}},
      {"issueDate",
       {"rechnungsdatum", "datum", "belegdatum", "ausstellungsdatum", "redatum", "datumderrechnung",
        "gutschriftdatum", "rechnungstag"},
       {"invoicedate", "date"},
       {}},
      {"deliveryDate",
       {"leistungsdatum", "lieferdatum", "liefertermin", "leistungstag", "ausführungsdatum", "datumderleistung",
        "datumderlieferung", "lieferungleistungsdatum", "lieferleistungsdatum", "leistungslieferdatum",
        "tagderleistung", "tagderlieferung", "lieferdatumleistungsdatum"},
       {"deliverydate"},
       {}},
      {"deliveryPeriod",
       {"leistungszeitraum", "abrechnungszeitraum", "lieferzeitraum", "zeitraum", "leistungszeit",
        "abrechnungsmonat", "leistungsmonat", "servicezeitraum"},
       {"period"},
       {}},
      {"dueDate",
       {"zahlbarbis", "fälligam", "fällig", "fälligkeit", "fälligkeitsdatum", "zahlbaram", "zahlbarbiszum",
        "zahlungbis", "zahlungsfrist"},
       {"duedate"},
       {}},
      {"customerNumber",
       {"kundennummer", "kundennr", "kdnr", "kundenno", "ihrekundennummer", "ihrekundennr", "debitorennummer",
        "debitornr"},
       {"customerno", "customernumber"},
       {}},
      {"orderReference",
       {"bestellnummer", "bestellnr", "ihrebestellung", "ihrebestellnummer", "ihrebestellnr", "auftragsnummer",
        "auftragsnr", "ihrauftrag", "ihrauftragvom", "bestellungvom"},
       {"orderno", "ordernumber", "po", "ponumber"},
       {}},
      {"buyerReference",
       {"leitwegid", "leitweg", "leitwegnummer", "käuferreferenz", "ihrzeichen"},
       {"buyerreference"},
       {}},
      {"vatId",
       {"ustidnr", "ustid", "ustidnummer", "umsatzsteueridentifikationsnummer", "umsatzsteueridnr",
        "umsatzsteuerid", "ustnr", "uidnr", "uid", "mwstnr"},
       {"vatid", "vatno", "vatnumber"},
       {}},
      {"buyerVatId",
       {"ihreustidnr", "ihreustid", "kundenustidnr", "ustidnrdeskunden", "ustidnrkunde", "ustidkunde",
        "ustidnrempfänger", "leistungsempfängerustidnr"},
       {},
       {}},
      {"taxNumber",
       {"steuernummer", "stnr", "steuernr", "stnummer", "steuernrfinanzamt"},
       {"taxnumber", "taxno"},
       {}},
      {"iban", {"iban"}, {}, {}},
      {"bic", {"bic"}, {"swift", "bicswift", "swiftbic", "swiftcode"}, {}},
      {"accountName", {"kontoinhaber", "zahlungsempfänger", "kontoinhaberin"}, {"accountholder"}, {}},
      {"email", {"mail", "emailadresse"}, {"email"}, {}},
      {"phone", {"telefon", "tel", "fon", "mobil", "handy", "telefonnummer"}, {"phone"}, {}},
      {"contact",
       {"ansprechpartner", "bearbeiter", "kontakt", "ihransprechpartner", "sachbearbeiter", "ansprechpartnerin"},
       {},
       {}},
      {"paymentTerms",
       {"zahlungsbedingungen", "zahlungsbedingung", "zahlungsziel", "konditionen", "zahlungskonditionen",
        "zahlungsart"},
       {},
       {}},
  };
  return tables;
}

const std::map<std::string, std::string>& labelMap() {
  static const std::map<std::string, std::string> map = [] {
    std::map<std::string, std::string> m;
    for (const auto& t : labelVocabularies()) {
      for (const auto* list : {&t.german, &t.english, &t.french}) {
        for (const auto& w : *list) m.emplace(normalizeLabel(w), t.field);
      }
    }
    return m;
  }();
  return map;
}

const std::map<std::string, std::string>& partyHeadings() {
  static const std::map<std::string, std::string> map = [] {
    const std::vector<std::pair<std::string, std::vector<std::string>>> words = {
        {"seller", {"lieferant", "verkäufer", "absender", "seller", "supplier"}},
        {"buyer",
         {"käufer", "rechnungsempfänger", "warenempfänger", "leistungsempfänger", "käuferleistungsempfänger",
          "empfänger", "auftraggeber", "rechnungsadresse", "lieferadresse", "lieferanschrift", "rechnungsanschrift",
          "buyer", "customer", "billto", "shipto", "invoiceto"}},
    };
    std::map<std::string, std::string> m;
    for (const auto& [side, list] : words) {
      for (const auto& w : list) m.emplace(normalizeLabel(w), side);
    }
    return m;
  }();
  return map;
}

}  // namespace quittel::recognition
