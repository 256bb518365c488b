import { Checkbox, Field, Input, makeStyles, Select } from '@fluentui/react-components';
import { translate } from '../texts/translate';
import type { FieldSpec, FormValues } from './field-specs';

const useStyles = makeStyles({
  grid: {
    display: 'grid',
    gridTemplateColumns: 'repeat(auto-fill, minmax(240px, 1fr))',
    gap: '14px 18px',
    alignItems: 'start',
  },
  wide: { gridColumn: '1 / -1' },
});

/** The inputs of a field list in a grid; messages show only once `showErrors` is set. */
export function FieldGrid({
  idPrefix,
  fields,
  values,
  errors,
  showErrors,
  onChange,
}: {
  idPrefix: string;
  fields: readonly FieldSpec[];
  values: FormValues;
  errors: Record<string, string>;
  showErrors: boolean;
  onChange: (key: string, value: string | boolean) => void;
}) {
  const styles = useStyles();
  return (
    <div className={styles.grid}>
      {fields.map((field) => {
        const error = showErrors ? errors[field.key] : undefined;
        const hint = field.hint ? translate(field.hint) : undefined;
        const id = `${idPrefix}-${field.key}`;
        if (field.kind === 'check') {
          return (
            <Field key={field.key} className={field.wide ? styles.wide : undefined} hint={hint}>
              <Checkbox
                id={id}
                label={translate(field.label)}
                checked={values[field.key] === true}
                onChange={(_event, data) => onChange(field.key, data.checked === true)}
              />
            </Field>
          );
        }
        const value = String(values[field.key] ?? '');
        return (
          <Field
            key={field.key}
            className={field.wide ? styles.wide : undefined}
            label={translate(field.label)}
            required={field.required}
            hint={hint}
            validationState={error ? 'error' : 'none'}
            validationMessage={error ? translate(error) : undefined}
          >
            {field.kind === 'select' ? (
              <Select
                id={id}
                value={value}
                onChange={(_event, data) => onChange(field.key, data.value)}
              >
                {field.options?.map((option) => (
                  <option key={option.value} value={option.value}>
                    {translate(option.label)}
                  </option>
                ))}
              </Select>
            ) : (
              <Input
                id={id}
                value={value}
                onChange={(_event, data) => onChange(field.key, data.value)}
              />
            )}
          </Field>
        );
      })}
    </div>
  );
}
