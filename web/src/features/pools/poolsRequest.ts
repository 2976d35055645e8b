// The pool form's members and the body of POST /api/v1/changePools for one device.
import type { Settings } from '../../app/setting';

export const kPoolFieldNames = [
  'pool1url',
  'pool1user',
  'pool1pwd',
  'pool2url',
  'pool2user',
  'pool2pwd',
  'pool3url',
  'pool3user',
  'pool3pwd',
] as const;

export type PoolFieldName = (typeof kPoolFieldNames)[number];
export type PoolForm = Record<PoolFieldName, string> & { ipSuffix: boolean };

// The form as the page keeps it: every field a text (an untouched field is empty), the box
// checked only when it was checked.
export function poolForm(values: Partial<Record<PoolFieldName, unknown>> & { ipSuffix?: unknown }): PoolForm {
  const form = { ipSuffix: values.ipSuffix === true } as PoolForm;
  for (const name of kPoolFieldNames) {
    const value = values[name];
    form[name] = typeof value === 'string' ? value : '';
  }
  return form;
}

export function changePoolsBody(
  form: PoolForm,
  ip: string,
  type: string | undefined,
  { username, password }: Pick<Settings, 'username' | 'password'>,
) {
  return { ...form, ip, username, password, type: type ?? '' };
}
