#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/seeds/<target>/) from the project's own
fixtures and a few small crafted files: the hostile inputs the readers must stay bounded on are
kept here in their small form (the tests build the large ones). Run from anywhere; rewrites the
seed folders it owns."""
import base64
import io
import json
import zipfile
import zlib
from pathlib import Path

root = Path(__file__).resolve().parents[3]
seeds = Path(__file__).resolve().parent
fixtures = root / 'tests'
small_cii = (fixtures / 'xml/fixtures/small_cii.xml').read_bytes()
small_ubl = (fixtures / 'xml/fixtures/small_ubl.xml').read_bytes()
docx = (fixtures / 'recognition/fixtures/edge.docx').read_bytes()
xlsx = (fixtures / 'recognition/fixtures/edge.xlsx').read_bytes()
csv = (fixtures / 'recognition/fixtures/separator.csv').read_bytes()
office = fixtures / 'recognition/fixtures/office'
text_pdf = (fixtures / 'recognition/fixtures/invoices/kleinunternehmer.pdf').read_bytes()


def pdf(objects):
    out = b'%PDF-1.7\n%\xe2\xe3\xcf\xd3\n'
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b'%d 0 obj\n' % i + body + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for off in offsets:
        out += b'%010d 00000 n \n' % off
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
    return out


def stream(dictionary, data):
    return b'<< ' + dictionary + b' /Length %d >>\nstream\n' % len(data) + data + b'\nendstream'


def hybrid(data, filters, name=b'factur-x.xml'):
    return pdf([
        b'<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(' + name + b') 4 0 R] >> >> '
        b'/AF [4 0 R] >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>',
        b'<< /Type /Filespec /F (' + name + b') /UF (' + name + b') /AFRelationship /Data /EF << /F 5 0 R >> >>',
        stream(b'/Type /EmbeddedFile /Subtype /text#2Fxml /Filter ' + filters, data),
    ])


def words_pdf(count):
    content = b'BT\n' + b''.join(
        b'/F1 1 Tf 1 0 0 1 %d %d Tm (a) Tj\n' % (3 * (i % 200) + 1, 3 * (i // 200) + 20) for i in range(count)) + b'ET\n'
    return pdf([
        b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 700 700] /Contents 4 0 R '
        b'/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>',
        stream(b'/Filter /FlateDecode', zlib.compress(content, 9)),
    ])


def zip_of(parts):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)
    return buffer.getvalue()


def shared_string_flood(cells):
    sheet = '<worksheet><sheetData><row r="1">' + ''.join(
        '<c r="A%d" t="s"><v>0</v></c>' % (i + 1) for i in range(cells)) + '</row></sheetData></worksheet>'
    return zip_of({
        'xl/workbook.xml': '<workbook><sheets><sheet name="T"/></sheets></workbook>',
        'xl/sharedStrings.xml': '<sst><si><t>' + 'x' * 20000 + '</t></si></sst>',
        'xl/worksheets/sheet1.xml': sheet,
    })


def utf7_doctype():
    """A DOCTYPE with an entity, hidden from a byte scan by a UTF-7 declaration."""
    hidden = ('<!DOCTYPE r [<!ENTITY e "AAAA">]>'.replace('<', '+ADw-').replace('>', '+AD4-')
              .replace('!', '+ACE-').replace('[', '+AFs-').replace(']', '+AF0-').replace('"', '+ACI-'))
    return ('<?xml version="1.0" encoding="UTF-7"?>' + hidden + '<r a="&e;&e;"/>').encode()


def utf16_doctype():
    """A UTF-16 invoice whose DOCTYPE only a decoder sees, with a non-ASCII character and a pair of surrogates."""
    text = '<?xml version="1.0" encoding="UTF-16"?><!DOCTYPE r [<!ENTITY e "AAAA">]><r a="&e;">\u00e4\U0001F600</r>'
    return b'\xff\xfe' + text.encode('utf-16-le')


def attribute_flood(n):
    return ('<rsm:CrossIndustryInvoice ' + ' '.join(f'a{i}="x"' for i in range(n)) + '/>').encode()


def namespace_flood(n):
    return ('<rsm:CrossIndustryInvoice ' + ' '.join(f'xmlns:p{i}="urn:{i}"' for i in range(n)) + '/>').encode()


def many_elements(count):
    return b'<?xml version="1.0"?><rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:' \
           b'CrossIndustryInvoice:100">' + b'<a/>' * count + b'</rsm:CrossIndustryInvoice>'


bomb = zlib.compress(b'<' * (8 << 20), 9)
files = {
    'pdf_extract_fuzz': {
        'hybrid.pdf': hybrid(zlib.compress(small_cii, 9), b'/FlateDecode'),
        'twice-compressed.pdf': hybrid(zlib.compress(bomb, 9), b'[/FlateDecode /FlateDecode]'),
        'hex-chain.pdf': hybrid(zlib.compress(small_ubl, 9).hex().upper().encode() + b'>',
                                b'[/ASCIIHexDecode /FlateDecode]', b'xrechnung.xml'),
    },
    'pdfread_fuzz': {
        'hybrid.pdf': hybrid(zlib.compress(small_cii, 9), b'/FlateDecode'),
        'twice-compressed.pdf': hybrid(zlib.compress(bomb, 9), b'[/FlateDecode /FlateDecode]'),
        'hex-chain.pdf': hybrid(zlib.compress(small_ubl, 9).hex().upper().encode() + b'>',
                                b'[/ASCIIHexDecode /FlateDecode]', b'xrechnung.xml'),
        'object-stream.pdf': pdf([
            b'<< /Type /Catalog /Names << /EmbeddedFiles << /Names [(factur-x.xml) 3 0 R] >> >> >>',
            stream(b'/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode', zlib.compress(
                b'3 0 << /Type /Filespec /F (factur-x.xml) /EF << /F 4 0 R >> /AFRelationship /Data >>')),
            b'null',
            stream(b'/Type /EmbeddedFile', small_cii),
        ]),
        'many-words.pdf': words_pdf(40000),
        # Small forms of hostile layouts: inline name-tree nodes nested deep over many names,
        # streams without endstream, many references to a missing object, escaped filter names.
        'nested-names.pdf': hybrid(zlib.compress(small_cii, 9), b'/FlateDecode').replace(
            b'/Names [(factur-x.xml) 4 0 R]', b'/Kids [' + b'<< /Kids [' * 7 + b'<< /Pad [' + b'/' * 2000 +
            b'] /Names [(factur-x.xml) 4 0 R] >>' + b'] >>' * 7 + b']'),
        'no-endstream.pdf': hybrid(zlib.compress(small_cii, 9), b'/FlateDecode').replace(
            b'xref\n', b''.join(b'%d 0 obj<<>>stream\n' % (100 + i) for i in range(300)) + b'xref\n', 1),
        'missing-references.pdf': hybrid(zlib.compress(small_cii, 9), b'/FlateDecode').replace(
            b'%PDF-1.7\n', b'%PDF-1.7\n' + b'%(factur-x.xml) 9 0 R\n' * 300, 1),
        'escaped-filters.pdf': pdf([
            b'<< /Type /Catalog /Pages 2 0 R >>',
            b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
            b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents [4 0 R 5 0 R] >>',
            stream(b'/Filter /Fl#61teDecode', zlib.compress(b'BT' + b' (x) Tj' * 300 + b' ET')),
            stream(b'/Filter [/ASCIIHexDecode /FlateDecode]',
                   zlib.compress(b'BT' + b' (y) Tj' * 300 + b' ET').hex().upper().encode() + b'>'),
        ]),
    },
    'inspection_fuzz': {
        'hybrid': small_cii + b'\0' + hybrid(zlib.compress(small_cii, 9), b'/FlateDecode'),
    },
    'xml_readers_fuzz': {
        'small_cii.xml': small_cii,
        'small_ubl.xml': small_ubl,
        'many-elements.xml': many_elements(2000),
        'utf7-doctype.xml': utf7_doctype(),
        'utf16-doctype.xml': utf16_doctype(),
        'attribute-flood.xml': attribute_flood(300),
        'namespace-flood.xml': namespace_flood(300),
        'long-number.xml': small_cii.replace(b'<ram:LineTotalAmount>', b'<ram:LineTotalAmount>' + b'9' * 200, 1),
    },
    'recognition_office_fuzz': {
        'edge.docx': b'\0' + docx,
        'edge.xlsx': b'\1' + xlsx,
        'shared-strings.xlsx': b'\1' + shared_string_flood(2000),
        'separator.csv': b'\2' + csv,
        # Sheets linked by formulas, hidden rows and columns, text boxes, fields and tracked changes.
        'linked-sheets.xlsx': b'\1' + (office / 'deckblatt.xlsx').read_bytes(),
        'hidden-column.xlsx': b'\1' + (office / 'tabstopps.xlsx').read_bytes(),
        'hidden-row.xlsx': b'\1' + (office / 'verschachtelt.xlsx').read_bytes(),
        'libreoffice.xlsx': b'\1' + (office / 'libreoffice-tabellen.xlsx').read_bytes(),
        'textbox-tabs.docx': b'\0' + (office / 'tabstopps.docx').read_bytes(),
        'tracked.docx': b'\0' + (office / 'aenderungen.docx').read_bytes(),
        'libreoffice.docx': b'\0' + (office / 'libreoffice-tabs.docx').read_bytes(),
        # Parts under names of their own, cells without references, escaped characters, 1904 dates.
        'other-writer.xlsx': b'\1' + zip_of({
            '_rels/.rels': '<Relationships><Relationship Id="r1" Type="http://schemas.openxmlformats.org/'
                           'officeDocument/2006/relationships/officeDocument" Target="xl/mappe.xml"/></Relationships>',
            'xl/mappe.xml': '<workbook><workbookPr date1904="1"/><sheets><sheet name="B" sheetId="1" r:id="s1" '
                            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"/></sheets>'
                            '</workbook>',
            'xl/_rels/mappe.xml.rels': '<Relationships><Relationship Id="s1" Type="worksheet" Target="../xl/w/../worksheets/a.xml"/>'
                                       '<Relationship Id="t" Type="/sharedStrings" Target="t.xml"/></Relationships>',
            'xl/t.xml': '<sst><si><t>a_x000D_b_x005F_x0041_</t></si></sst>',
            'xl/worksheets/a.xml': '<worksheet><sheetData><row><c t="s"><v>0</v></c><c s="1"><v>44926</v></c></row>'
                                   '<row r="9"><c/><c r="ZZZ9"><v>1</v></c><c/></row></sheetData></worksheet>'}),
        # Formulas without stored results: shared copies, ranges, anchored references, a cycle.
        'formulas.xlsx': b'\1' + zip_of({
            'xl/workbook.xml': '<workbook><sheets><sheet name="R"/></sheets></workbook>',
            'xl/worksheets/sheet1.xml':
                '<worksheet><sheetData><row r="1"><c r="A1"><v>2</v></c><c r="B1"><v>0.19</v></c>'
                '<c r="C1"><f t="shared" ref="C1:C3" si="0">ROUND(A1*$B$1,2)+SUM(A1:B2)</f></c></row>'
                '<row r="2"><c r="A2"><v>3</v></c><c r="C2"><f t="shared" si="0"/><v>0</v></c>'
                '<c r="D2"><f>MAX(C1:C3,-(A1+A2)/2%)-MIN(1,2)*ABS(-3)</f></c></row>'
                '<row r="3"><c r="C3"><f t="shared" si="0"/></c><c r="D3"><f>D3+E3</f></c><c r="E3"><f>D3</f></c>'
                '</row></sheetData></worksheet>'}),
        'print-area.xlsx': b'\1' + zip_of({
            'xl/workbook.xml': '<workbook><sheets><sheet name="R"/></sheets><definedNames><definedName '
                               'name="_xlnm.Print_Area" localSheetId="0">\'R\'!$A$1:$B$2,R!$C:$C,$3:$9</definedName>'
                               '</definedNames></workbook>',
            'xl/worksheets/sheet1.xml': '<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c><c r="D1"><v>2</v></c>'
                                        '</row><row r="4"><c r="C4"><v>3</v></c></row></sheetData></worksheet>'}),
        'numbering.docx': b'\0' + zip_of({
            'word/document.xml': '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                                 '<w:body><w:p><w:pPr><w:numPr><w:ilvl w:val="1"/><w:numId w:val="1"/></w:numPr></w:pPr>'
                                 '<w:r><w:t>a</w:t><w:tab/><w:t>1</w:t></w:r></w:p><w:p><w:pPr><w:numPr><w:ilvl w:val="0"/>'
                                 '<w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>b</w:t></w:r></w:p></w:body></w:document>',
            'word/numbering.xml': '<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                                  '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="4"/>'
                                  '<w:numFmt w:val="upperRoman"/><w:lvlText w:val="%1.%2.%9"/></w:lvl><w:lvl w:ilvl="1">'
                                  '<w:numFmt w:val="lowerLetter"/><w:lvlText w:val="%2)"/><w:suff w:val="nothing"/></w:lvl>'
                                  '</w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0">'
                                  '<w:startOverride w:val="27"/></w:lvlOverride></w:num></w:numbering>'}),
    },
    'recognition_pdf_fuzz': {
        'kleinunternehmer.pdf': text_pdf,
        'many-words.pdf': words_pdf(40000),
        # Text drawn twice (an invisible smaller copy over it) and a table over two pages.
        'text-drawn-twice.pdf': (fixtures / 'recognition/fixtures/rawpdf/textebene.pdf').read_bytes(),
        'carry-over.pdf': (fixtures / 'recognition/fixtures/rawpdf/uebertrag.pdf').read_bytes(),
    },
    'recognition_document_fuzz': {
        'cells.json': json.dumps({'schema': 'quittel-document/1', 'source': 'csv', 'cells': [
            {'id': 'CSV!A1', 'sheet': 'CSV', 'row': 1, 'col': 1, 'value': 'Rechnung', 'text': 'Rechnung'},
            {'id': 'CSV!B1', 'sheet': 'CSV', 'row': 1, 'col': 2, 'value': 119.5, 'text': '119,50'}]}).encode(),
    },
    'browser_call_fuzz': {
        'app-info.json': b'{"command":"app_info","args":{}}',
        'text-date.json': b'{"command":"text_date","args":{"text":"15.03.2025","kind":"de"}}',
        'document-read.json': json.dumps({'command': 'document_read', 'args': {
            'name': 'mappe.xlsx', 'data': base64.b64encode(xlsx).decode()}}).encode(),
        'check.json': json.dumps({'command': 'einvoice_check', 'args': {
            'name': 'rechnung.xml', 'data': base64.b64encode(small_cii).decode()}}).encode(),
        'nested.json': b'{"command":"app_info","args":{"a":' + b'[' * 300 + b']' * 300 + b'}}',
    },
}

files['store_records_fuzz'] = {
    'files.json': b'[{"path":"2025/RE-2025-00001.xml","sha256":"' + b'a' * 64 + b'"}]',
    'customer.json': b'{"id":"k1","name":"  Muster GmbH  ","street":"Hauptstr. 1"}',
    'number': b'RE-2025-00042',
}
files['invoice_fuzz'] = {
    'decimal': b'1.234,56',
    'iban': b'DE02120300000000202051',
}
files['rulepack_svrl_fuzz'] = {
    'svrl.xml': b'\0<svrl:schematron-output xmlns:svrl="http://purl.oclc.org/dsdl/svrl"><svrl:failed-assert '
                b'id="BR-1" flag="fatal" location="/a"><svrl:text>Text</svrl:text></svrl:failed-assert>'
                b'</svrl:schematron-output>',
    'manifest.json': b'\1{"files":[{"path":"xsd/a.xsd","sha256":"' + b'0' * 64 + b'"}]}',
}

commands = sorted(['app_info', 'invoice_finalize', 'archive_dir_info', 'archive_dir_reset', 'archive_verify',
                   'document_read', 'document_parse', 'invoice_recognize', 'template_match', 'template_learn',
                   'invoice_check_sums', 'pending_import', 'invoice_calculate', 'invoice_build',
                   'invoice_editor_lines', 'invoice_precheck', 'invoice_xrechnung_rules', 'invoice_review',
                   'document_grid', 'text_date', 'rulepack_manifest', 'rulepack_read', 'seller_get', 'seller_save',
                   'template_list', 'template_save', 'template_delete', 'number_next', 'invoice_list',
                   'einvoice_check', 'invoice_generate'])
# The command is chosen by the first byte modulo the number of commands the target runs; the
# seeds name a few by their place in that (sorted) list, which other commands may shift.
def command_seed(name, args):
    return bytes([commands.index(name)]) + json.dumps(args).encode()


files['command_args_fuzz'] = {
    'document-read': command_seed('document_read', {'name': 'mappe.xlsx', 'data': base64.b64encode(xlsx).decode()}),
    'document-read-docx': command_seed('document_read', {'name': 'brief.docx', 'data': base64.b64encode(docx).decode()}),
    'check-ubl': command_seed('einvoice_check', {'name': 'r.xml', 'data': base64.b64encode(small_ubl).decode()}),
    'text-date': command_seed('text_date', {'text': '1. März 2025', 'kind': 'de'}),
    'number-next': command_seed('number_next', {'year': '2025'}),
}

for target, entries in files.items():
    folder = seeds / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for name, data in entries.items():
        (folder / name).write_bytes(data)
