// Master data records (own company, customers, articles): blank values, reading stored
// texts, ids, loading, and the conversions to and from invoice data.
import { recordList, sellerGet } from '../bridge/operations';

export interface SellerRecord {
  name: string;
  street: string;
  postCode: string;
  city: string;
  country: string;
  vatId: string;
  taxNumber: string;
  registerId: string;
  register: string;
  email: string;
  phone: string;
  contact: string;
  iban: string;
  bic: string;
  accountName: string;
  paymentTerms: string;
  smallBusiness: boolean;
}

export type CustomerType = 'company' | 'consumer' | 'authority';
export const CUSTOMER_TYPES: readonly CustomerType[] = ['company', 'consumer', 'authority'];

export interface CustomerRecord {
  id: string;
  name: string;
  number: string;
  supplierNumber: string;
  type: CustomerType;
  line2: string;
  street: string;
  postCode: string;
  city: string;
  country: string;
  vatId: string;
  leitwegId: string;
  email: string;
  contact: string;
}

export interface ArticleRecord {
  id: string;
  name: string;
  number: string;
  description: string;
  unit: string;
  price: string;
  vatRate: string;
}

export function blankSeller(): SellerRecord {
  return {
    name: '',
    street: '',
    postCode: '',
    city: '',
    country: 'DE',
    vatId: '',
    taxNumber: '',
    registerId: '',
    register: '',
    email: '',
    phone: '',
    contact: '',
    iban: '',
    bic: '',
    accountName: '',
    paymentTerms: '',
    smallBusiness: false,
  };
}

export function blankCustomer(id = ''): CustomerRecord {
  return {
    id,
    name: '',
    number: '',
    supplierNumber: '',
    type: 'company',
    line2: '',
    street: '',
    postCode: '',
    city: '',
    country: 'DE',
    vatId: '',
    leitwegId: '',
    email: '',
    contact: '',
  };
}

export function blankArticle(id = ''): ArticleRecord {
  return { id, name: '', number: '', description: '', unit: 'Stk', price: '', vatRate: '19' };
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

function randomBase36(count: number): string {
  const bytes = new Uint8Array(count);
  globalThis.crypto.getRandomValues(bytes);
  let out = '';
  for (const byte of bytes) out += BASE36[byte % 36];
  return out;
}

/** New record id: prefix, time in milliseconds in base 36 and six random base-36 characters. */
export function newRecordId(prefix: 'k' | 'a' | 'v', now: number = Date.now()): string {
  return `${prefix}-${now.toString(36)}-${randomBase36(6)}`;
}

function parseObject(text: string): Record<string, unknown> | undefined {
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : undefined;
  } catch {
    return undefined;
  }
}

const has = (object: object, key: string): boolean =>
  Object.prototype.hasOwnProperty.call(object, key);

/** Reads a stored seller text; nothing when unreadable or without a name. */
export function readSeller(text: string | null | undefined): SellerRecord | undefined {
  if (typeof text !== 'string') return undefined;
  const stored = parseObject(text);
  if (!stored) return undefined;
  const seller = blankSeller();
  for (const key of Object.keys(seller) as (keyof SellerRecord)[]) {
    if (!has(stored, key)) continue;
    const value = stored[key];
    if (key === 'smallBusiness') seller.smallBusiness = value === true;
    else seller[key] = typeof value === 'string' ? value : '';
  }
  return seller.name === '' ? undefined : seller;
}

function overlayText<T extends object>(blank: T, stored: Record<string, unknown>): T {
  const record = { ...blank } as Record<string, unknown>;
  for (const key of Object.keys(blank)) {
    if (!has(stored, key)) continue;
    const value = stored[key];
    record[key] = typeof value === 'string' ? value : '';
  }
  return record as T;
}

export function readCustomer(text: string): CustomerRecord | undefined {
  const stored = parseObject(text);
  if (!stored) return undefined;
  const customer = overlayText(blankCustomer(), stored);
  if (!customer.id || !customer.name) return undefined;
  if (!CUSTOMER_TYPES.includes(customer.type)) customer.type = 'company';
  return customer;
}

export function readArticle(text: string): ArticleRecord | undefined {
  const stored = parseObject(text);
  if (!stored) return undefined;
  const article = overlayText(blankArticle(), stored);
  if (!article.id || !article.name) return undefined;
  return article;
}

const germanCollator = new Intl.Collator('de');

export function sortByName<T extends { name: string }>(records: T[]): T[] {
  return [...records].sort((a, b) => germanCollator.compare(a.name, b.name));
}

export function readCustomers(texts: readonly unknown[]): CustomerRecord[] {
  const list: CustomerRecord[] = [];
  for (const text of texts) {
    if (typeof text !== 'string') continue;
    const record = readCustomer(text);
    if (record) list.push(record);
  }
  return sortByName(list);
}

export function readArticles(texts: readonly unknown[]): ArticleRecord[] {
  const list: ArticleRecord[] = [];
  for (const text of texts) {
    if (typeof text !== 'string') continue;
    const record = readArticle(text);
    if (record) list.push(record);
  }
  return sortByName(list);
}

export interface MasterData {
  seller: SellerRecord | undefined;
  customers: CustomerRecord[];
  articles: ArticleRecord[];
  loaded: boolean;
}

export const EMPTY_MASTER_DATA: MasterData = {
  seller: undefined,
  customers: [],
  articles: [],
  loaded: false,
};

/** Loads seller, customers and articles in parallel; failures read as nothing stored. */
export async function loadMasterData(): Promise<MasterData> {
  const [sellerText, customerTexts, articleTexts] = await Promise.all([
    sellerGet().catch(() => undefined),
    recordList('customer').catch(() => [] as string[]),
    recordList('article').catch(() => [] as string[]),
  ]);
  return {
    seller: readSeller(sellerText),
    customers: readCustomers(Array.isArray(customerTexts) ? customerTexts : []),
    articles: readArticles(Array.isArray(articleTexts) ? articleTexts : []),
    loaded: true,
  };
}

// ---- Conversions ---------------------------------------------------------------------

/** Removes ECMAScript white space and upper-cases (IBAN, BIC and VAT identifiers). */
export function normalizeId(text: string): string {
  return text.replace(/\s/g, '').toUpperCase();
}

export interface PartyAddress {
  countryCode: string;
  line1?: string;
  postCode?: string;
  city?: string;
}

export interface Party {
  name: string;
  address: PartyAddress;
  vatId?: string;
  taxNumber?: string;
  legalRegistrationId?: string;
  additionalLegalInfo?: string;
  contact?: { name?: string; phone?: string; email?: string };
  electronicAddress?: { value: string; scheme: string };
}

export interface SellerPayment {
  iban: string;
  bic?: string;
  accountName?: string;
}

export interface KnownSeller {
  party: Party;
  payment?: SellerPayment;
}

const blank = (text: string): boolean => text.trim() === '';

/** The stored seller as the known seller party of every invoice, with its payment account. */
export function sellerToParty(seller: SellerRecord): KnownSeller {
  const address: PartyAddress = { countryCode: seller.country.trim().toUpperCase() || 'DE' };
  if (!blank(seller.street)) address.line1 = seller.street.trim();
  if (!blank(seller.postCode)) address.postCode = seller.postCode.trim();
  if (!blank(seller.city)) address.city = seller.city.trim();
  const party: Party = { name: seller.name.trim(), address };
  if (!blank(seller.vatId)) party.vatId = normalizeId(seller.vatId);
  if (!blank(seller.taxNumber)) party.taxNumber = seller.taxNumber.trim();
  if (!blank(seller.registerId)) party.legalRegistrationId = seller.registerId.trim();
  if (!blank(seller.register)) party.additionalLegalInfo = seller.register.trim();
  const contact: { name?: string; phone?: string; email?: string } = {};
  if (!blank(seller.contact)) contact.name = seller.contact.trim();
  if (!blank(seller.phone)) contact.phone = seller.phone.trim();
  if (!blank(seller.email)) contact.email = seller.email.trim();
  if (Object.keys(contact).length > 0) party.contact = contact;
  if (!blank(seller.email)) party.electronicAddress = { value: seller.email.trim(), scheme: 'EM' };
  const known: KnownSeller = { party };
  if (!blank(seller.iban)) {
    const payment: SellerPayment = { iban: normalizeId(seller.iban) };
    if (!blank(seller.bic)) payment.bic = seller.bic.trim().toUpperCase();
    if (!blank(seller.accountName)) payment.accountName = seller.accountName.trim();
    known.payment = payment;
  }
  return known;
}

/** Review field values (flat keys) taken from a stored customer; blank values are left out. */
export function customerToReviewValues(customer: CustomerRecord): Record<string, string> {
  const pairs: [string, string][] = [
    ['buyer.name', customer.name],
    ['buyer.line2', customer.line2],
    ['buyer.contact', customer.contact],
    ['buyer.street', customer.street],
    ['buyer.postCode', customer.postCode],
    ['buyer.city', customer.city],
    ['buyer.country', customer.country],
    ['buyer.vatId', customer.vatId],
    ['buyer.email', customer.email],
    ['buyerReference', customer.leitwegId],
    ['customerNumber', customer.number],
    ['supplierNumber', customer.supplierNumber],
    ['buyerType', customer.type],
  ];
  const values: Record<string, string> = {};
  for (const [key, value] of pairs) {
    const trimmed = value.trim();
    if (trimmed !== '') values[key] = trimmed;
  }
  return values;
}

/** The customer built from confirmed review values, onto the matched customer when there is one. */
export function reviewValuesToCustomer(
  values: Readonly<Record<string, string | undefined>>,
  matched: CustomerRecord | undefined,
  newId: () => string = () => newRecordId('k'),
): CustomerRecord {
  const text = (key: string): string => (values[key] ?? '').trim();
  const type = text('buyerType');
  return {
    id: matched?.id ?? newId(),
    name: text('buyer.name'),
    line2: text('buyer.line2'),
    contact: text('buyer.contact'),
    street: text('buyer.street'),
    postCode: text('buyer.postCode'),
    city: text('buyer.city'),
    vatId: text('buyer.vatId'),
    leitwegId: text('buyerReference'),
    country: text('buyer.country') || 'DE',
    number: text('customerNumber') || matched?.number || '',
    supplierNumber: text('supplierNumber') || matched?.supplierNumber || '',
    email: text('buyer.email') || matched?.email || '',
    type: (CUSTOMER_TYPES as readonly string[]).includes(type)
      ? (type as CustomerType)
      : (matched?.type ?? 'company'),
  };
}

/** The seller built from confirmed review values (used only when no seller is stored). */
export function reviewValuesToSeller(
  values: Readonly<Record<string, string | undefined>>,
  smallBusiness: boolean,
): SellerRecord {
  const text = (key: string): string => (values[key] ?? '').trim();
  return {
    ...blankSeller(),
    name: text('seller.name'),
    street: text('seller.street'),
    postCode: text('seller.postCode'),
    city: text('seller.city'),
    country: text('seller.country') || 'DE',
    vatId: text('seller.vatId'),
    taxNumber: text('seller.taxNumber'),
    email: text('seller.email'),
    phone: text('seller.phone'),
    contact: text('seller.contact'),
    iban: text('iban'),
    bic: text('bic'),
    accountName: text('accountName'),
    paymentTerms: text('paymentTerms'),
    smallBusiness,
  };
}
