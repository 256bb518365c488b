// Reads the results of an SVRL report: every svrl:failed-assert and svrl:successful-report in
// document order with its id, flag, role, location and the text of its svrl:text children
// (white space collapsed, trimmed). A small namespace-aware reader for the serializer's output.

const SVRL = 'http://purl.oclc.org/dsdl/svrl';

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function decode(text) {
  return text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|amp|lt|gt|quot|apos);/g, (_, e) => {
    if (e[0] !== '#') return ENTITIES[e];
    return String.fromCodePoint(e[1] === 'x' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10));
  });
}

export function collapse(text) {
  return text.replace(/[ \t\r\n]+/g, ' ').trim();
}

function parseAttributes(src) {
  const attrs = new Map();
  const re = /([^\s=]+)\s*=\s*("([^"]*)"|'([^']*)')/g;
  let m;
  while ((m = re.exec(src)) !== null) attrs.set(m[1], decode(m[3] ?? m[4]));
  return attrs;
}

// Throws on text that is not XML of the expected shape.
export function parseSvrl(svrl) {
  const results = [];
  const stack = []; // {ns: Map prefix->uri, name, local, uri, result?, inText}
  let current = null; // result being collected
  let textDepth = 0;
  const tagRe = /<!--[\s\S]*?-->|<\?[\s\S]*?\?>|<!\[CDATA\[([\s\S]*?)\]\]>|<(\/?)([^\s/>]+)((?:\s+[^\s=]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>|([^<]+)/g;
  let m;
  let last = 0;
  while ((m = tagRe.exec(svrl)) !== null) {
    if (m.index !== last) throw new Error(`SVRL: unexpected text at ${last}`);
    last = tagRe.lastIndex;
    const [whole, cdata, closing, qname, attrSrc, selfClosing, text] = m;
    if (text !== undefined || cdata !== undefined) {
      if (current && textDepth > 0) current.rawText += text !== undefined ? decode(text) : cdata;
      continue;
    }
    if (whole.startsWith('<!--') || whole.startsWith('<?')) continue;
    if (closing) {
      const top = stack.pop();
      if (!top || top.name !== qname) throw new Error(`SVRL: unbalanced </${qname}>`);
      if (top.isText) textDepth--;
      if (top.result) {
        results.push(finish(top.result));
        current = null;
      }
      continue;
    }
    const attrs = parseAttributes(attrSrc || '');
    const ns = new Map(stack.length ? stack[stack.length - 1].ns : []);
    for (const [k, v] of attrs) {
      if (k === 'xmlns') ns.set('', v);
      else if (k.startsWith('xmlns:')) ns.set(k.slice(6), v);
    }
    const colon = qname.indexOf(':');
    const prefix = colon < 0 ? '' : qname.slice(0, colon);
    const local = colon < 0 ? qname : qname.slice(colon + 1);
    const uri = ns.get(prefix) ?? '';
    const frame = { name: qname, ns, isText: false, result: null };
    if (uri === SVRL && (local === 'failed-assert' || local === 'successful-report') && !current) {
      current = {
        kind: local,
        id: attrs.get('id') ?? null,
        flag: attrs.get('flag') ?? null,
        role: attrs.get('role') ?? null,
        location: attrs.get('location') ?? null,
        rawText: '',
      };
      frame.result = current;
    } else if (uri === SVRL && local === 'text' && current) {
      frame.isText = true;
      textDepth++;
    }
    if (selfClosing) {
      if (frame.result) {
        results.push(finish(frame.result));
        current = null;
      }
      continue;
    }
    stack.push(frame);
  }
  if (last !== svrl.length || stack.length) throw new Error('SVRL: truncated document');
  return results;
}

function finish(r) {
  const { rawText, ...rest } = r;
  return { ...rest, text: collapse(rawText) };
}
