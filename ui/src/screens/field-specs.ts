// Field lists and checks of the master-data forms.
import {
  isBlank,
  isValidBic,
  isValidCountry,
  isValidIban,
  isValidLeitwegId,
  isValidPrice,
  isValidRate,
  isValidVatId,
} from '../checks/field-checks';

export type FormValues = Record<string, string | boolean>;

export interface FieldSpec {
  key: string;
  label: string;
  kind?: 'select' | 'check';
  options?: { value: string; label: string }[];
  required?: boolean;
  hint?: string;
  wide?: boolean;
  /** Runs on non-blank values only; returns a message key when the value is wrong. */
  check?: (value: string) => string | undefined;
}

const countryCheck = (value: string) => (isValidCountry(value) ? undefined : 'md.country.invalid');
const vatIdCheck = (value: string) => (isValidVatId(value) ? undefined : 'md.vatId.invalid');
const numberCheck = (valid: (value: string) => boolean) => (value: string) =>
  valid(value) ? undefined : 'md.number.invalid';

export const CUSTOMER_FIELDS: FieldSpec[] = [
  { key: 'name', label: 'md.customer.name', required: true, wide: true },
  {
    key: 'type',
    label: 'md.customer.type',
    kind: 'select',
    options: [
      { value: 'company', label: 'md.customer.type.company' },
      { value: 'consumer', label: 'md.customer.type.consumer' },
      { value: 'authority', label: 'md.customer.type.authority' },
    ],
  },
  { key: 'number', label: 'md.customer.number' },
  {
    key: 'supplierNumber',
    label: 'md.customer.supplierNumber',
    hint: 'md.customer.supplierNumber.hint',
  },
  {
    key: 'leitwegId',
    label: 'md.customer.leitwegId',
    hint: 'md.customer.leitwegId.hint',
    check: (value) => (isValidLeitwegId(value) ? undefined : 'md.customer.leitwegId.invalid'),
  },
  { key: 'line2', label: 'md.customer.line2', wide: true },
  { key: 'street', label: 'md.street' },
  { key: 'postCode', label: 'md.postCode' },
  { key: 'city', label: 'md.city' },
  { key: 'country', label: 'md.country', hint: 'md.country.hint', check: countryCheck },
  { key: 'vatId', label: 'md.vatId', check: vatIdCheck },
  { key: 'contact', label: 'md.contact' },
  { key: 'email', label: 'md.customer.email', hint: 'md.customer.email.hint' },
];

export const ARTICLE_FIELDS: FieldSpec[] = [
  { key: 'name', label: 'md.article.name', required: true, wide: true },
  { key: 'number', label: 'md.article.number' },
  { key: 'unit', label: 'md.article.unit', hint: 'md.article.unit.hint' },
  { key: 'price', label: 'md.article.price', required: true, check: numberCheck(isValidPrice) },
  { key: 'vatRate', label: 'md.article.vatRate', required: true, check: numberCheck(isValidRate) },
  { key: 'description', label: 'md.article.description', wide: true },
];

export const SELLER_COMPANY_FIELDS: FieldSpec[] = [
  { key: 'name', label: 'md.seller.name', required: true, wide: true },
  { key: 'street', label: 'md.street', required: true },
  { key: 'postCode', label: 'md.postCode', required: true },
  { key: 'city', label: 'md.city', required: true },
  {
    key: 'country',
    label: 'md.country',
    required: true,
    hint: 'md.country.hint',
    check: countryCheck,
  },
  { key: 'vatId', label: 'md.vatId', hint: 'md.seller.taxHint', check: vatIdCheck },
  { key: 'taxNumber', label: 'md.taxNumber', hint: 'md.seller.taxHint' },
  { key: 'registerId', label: 'md.seller.registerId', hint: 'md.seller.registerId.hint' },
  { key: 'register', label: 'md.seller.register', hint: 'md.seller.register.hint', wide: true },
  { key: 'contact', label: 'md.contact' },
  { key: 'phone', label: 'md.phone' },
  { key: 'email', label: 'md.email' },
];

export const SELLER_BANK_FIELDS: FieldSpec[] = [
  {
    key: 'iban',
    label: 'md.iban',
    check: (value) => (isValidIban(value) ? undefined : 'md.iban.invalid'),
  },
  {
    key: 'bic',
    label: 'md.bic',
    check: (value) => (isValidBic(value) ? undefined : 'md.bic.invalid'),
  },
  { key: 'accountName', label: 'md.accountName' },
  {
    key: 'paymentTerms',
    label: 'md.seller.paymentTerms',
    hint: 'md.seller.paymentTerms.hint',
    wide: true,
  },
  {
    key: 'smallBusiness',
    label: 'md.seller.smallBusiness',
    kind: 'check',
    hint: 'md.seller.smallBusiness.hint',
    wide: true,
  },
];

/** Message keys per field: required first, then the field's own check on non-blank values. */
export function fieldErrors(
  fields: readonly FieldSpec[],
  values: FormValues,
): Record<string, string> {
  const errors: Record<string, string> = {};
  for (const field of fields) {
    const raw = values[field.key];
    if (typeof raw !== 'string') continue;
    if (isBlank(raw)) {
      if (field.required) errors[field.key] = 'md.required';
      continue;
    }
    const message = field.check?.(raw.trim());
    if (message) errors[field.key] = message;
  }
  return errors;
}

export function customerErrors(values: FormValues): Record<string, string> {
  const errors = fieldErrors(CUSTOMER_FIELDS, values);
  if (values.type === 'authority' && isBlank(String(values.leitwegId ?? ''))) {
    errors.leitwegId = 'md.customer.leitwegId.required';
  }
  return errors;
}

export function articleErrors(values: FormValues): Record<string, string> {
  return fieldErrors(ARTICLE_FIELDS, values);
}

export function sellerErrors(values: FormValues): Record<string, string> {
  const errors = fieldErrors([...SELLER_COMPANY_FIELDS, ...SELLER_BANK_FIELDS], values);
  if (isBlank(String(values.vatId ?? '')) && isBlank(String(values.taxNumber ?? ''))) {
    errors.taxNumber = 'md.seller.taxRequired';
  }
  return errors;
}
