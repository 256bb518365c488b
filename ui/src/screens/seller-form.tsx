import { Button, makeStyles, tokens } from '@fluentui/react-components';
import { useEffect, useMemo, useState } from 'react';
import { sellerSave } from '../bridge/operations';
import { Notice, SectionCard, useCommonStyles } from '../components/common';
import { blankSeller, type SellerRecord } from '../records/records';
import { rejectionText, translate } from '../texts/translate';
import {
  SELLER_BANK_FIELDS,
  SELLER_COMPANY_FIELDS,
  sellerErrors,
  type FormValues,
} from './field-specs';
import { FieldGrid } from './record-form';

const useStyles = makeStyles({
  sub: {
    margin: '8px 0 0',
    fontSize: '16px',
    fontWeight: 600,
    color: tokens.colorNeutralForeground1,
  },
  actions: { display: 'flex', gap: '10px' },
});

/** The own company's data, saved as the seller record. */
export function SellerForm({
  seller,
  onSaved,
}: {
  seller: SellerRecord | undefined;
  onSaved: () => Promise<void>;
}) {
  const styles = useStyles();
  const common = useCommonStyles();
  const initial = useMemo(() => ({ ...(seller ?? blankSeller()) }), [seller]);
  const [values, setValues] = useState<FormValues>(initial as unknown as FormValues);
  const [attempted, setAttempted] = useState(false);
  const [saving, setSaving] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | undefined>();

  useEffect(() => {
    setValues(initial as unknown as FormValues);
    setAttempted(false);
  }, [initial]);

  const errors = sellerErrors(values);
  const hasErrors = Object.keys(errors).length > 0;

  const save = async (): Promise<void> => {
    setAttempted(true);
    setResult(undefined);
    if (hasErrors) return;
    const record = { ...(values as unknown as SellerRecord) };
    record.country = String(record.country).trim().toUpperCase();
    setSaving(true);
    try {
      await sellerSave(JSON.stringify(record));
      setResult({ ok: true, text: translate('md.saved') });
      await onSaved();
    } catch (reason) {
      setResult({ ok: false, text: rejectionText(reason, 'md.saveError') });
    } finally {
      setSaving(false);
    }
  };

  return (
    <SectionCard label={translate('md.seller.title')} labelId="seller-title">
      <p className={common.intro}>{translate('md.seller.intro')}</p>
      <form
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
        style={{ display: 'flex', flexDirection: 'column', gap: 16 }}
      >
        <FieldGrid
          idPrefix="seller"
          fields={SELLER_COMPANY_FIELDS}
          values={values}
          errors={errors}
          showErrors={attempted}
          onChange={(key, value) => setValues((old) => ({ ...old, [key]: value }))}
        />
        <h4 className={styles.sub}>{translate('md.seller.bank')}</h4>
        <FieldGrid
          idPrefix="seller"
          fields={SELLER_BANK_FIELDS}
          values={values}
          errors={errors}
          showErrors={attempted}
          onChange={(key, value) => setValues((old) => ({ ...old, [key]: value }))}
        />
        {result ? <Notice intent={result.ok ? 'success' : 'error'}>{result.text}</Notice> : null}
        {attempted && hasErrors ? (
          <Notice intent="warning">{translate('md.fixErrors')}</Notice>
        ) : null}
        <div className={styles.actions}>
          <Button appearance="primary" type="submit" disabled={saving}>
            {translate('md.save')}
          </Button>
        </div>
      </form>
    </SectionCard>
  );
}
