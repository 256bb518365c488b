// Invoices of a chosen number of lines, written by the program itself (`quittel call
// invoice_generate`) from the "standard" request of requests.json.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

const { requests } = JSON.parse(fs.readFileSync(new URL('./requests.json', import.meta.url), 'utf8'));
const standard = requests.find((r) => r.name === 'standard');

// Above this many lines the invoice is made by repeating the last line of a written one (the
// totals then disagree, which costs the rules the same): the program validates what it writes,
// and that would dominate the benchmark's own run time.
export const MAX_WRITTEN_LINES = 500;

export function repeatLines(xml, lines, written) {
  const re = /([ \t]*)<ram:IncludedSupplyChainTradeLineItem>[\s\S]*?<\/ram:IncludedSupplyChainTradeLineItem>\n?/g;
  const items = xml.match(re);
  if (!items || items.length !== written) throw new Error('cannot find the line items to repeat');
  const last = items[items.length - 1];
  const end = xml.lastIndexOf(last) + last.length;
  let extra = '';
  for (let i = written + 1; i <= lines; i++) extra += last.replace(/<ram:LineID>[^<]*<\/ram:LineID>/, `<ram:LineID>${i}</ram:LineID>`);
  return xml.slice(0, end) + extra + xml.slice(end);
}

// The invoice_generate answer for the standard request in `format` with `lines` lines (0: the
// request's own lines), dated `issueDate` when given (the date chooses the format version). The
// request goes on standard input, so its size is not limited.
export function generateAnswer(quittel, format, lines, issueDate) {
  const invoice = structuredClone(standard.invoice);
  if (issueDate) invoice.issueDate = issueDate;
  if (lines) {
    invoice.lines = Array.from({ length: lines }, (_, i) => ({
      id: String(i + 1),
      name: `Position ${i + 1}`,
      quantity: String(1 + (i % 4)),
      unitCode: ['C62', 'HUR', 'KGM', 'LTR'][i % 4],
      netPrice: (10 + (i % 50) * 3.25).toFixed(2),
      vatCategory: 'S',
      vatRate: i % 3 ? '19' : '7',
    }));
  }
  const args = { request: { invoice, format, buyerType: standard.buyerType, sellerIsSmallBusiness: false } };
  const out = execFileSync(quittel, ['call', 'invoice_generate', '-'], {
    input: JSON.stringify(args),
    encoding: 'utf8',
    maxBuffer: 512 << 20,
  });
  const answer = JSON.parse(out);
  return answer.pending ?? answer;
}

// Writes the XML of such an invoice to `file` (CII only above MAX_WRITTEN_LINES) and answers the path.
export function generateXml(quittel, format, lines, file) {
  if (lines > MAX_WRITTEN_LINES) {
    if (format === 'xrechnung-ubl') throw new Error('line repetition is made for CII');
    generateXml(quittel, format, MAX_WRITTEN_LINES, file);
    fs.writeFileSync(file, repeatLines(fs.readFileSync(file, 'utf8'), lines, MAX_WRITTEN_LINES));
    return file;
  }
  const answer = generateAnswer(quittel, format, lines);
  if (!answer.xml) throw new Error(`invoice_generate wrote no XML for ${format} with ${lines} lines`);
  fs.writeFileSync(file, answer.xml);
  return file;
}

// Writes the hybrid PDF of the typical invoice in a ZUGFeRD format, dated `issueDate`, to `file`.
export function generatePdf(quittel, format, file, issueDate) {
  const answer = generateAnswer(quittel, format, 0, issueDate);
  if (!answer.pdf) throw new Error(`invoice_generate made no PDF for ${format}`);
  fs.writeFileSync(file, Buffer.from(answer.pdf, 'base64'));
  return file;
}
